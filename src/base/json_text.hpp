#pragma once
// A strict streaming reader over JSON text (RFC 8259): one lexer for both the document parser
// and the record readers that read straight from text. Every failure is a message followed by
// " at line L column C", where L counts from 1 and C is the number of bytes of line L up to and
// including the byte at which the fault showed (0 at the start of a line).
//
// Reading calls answer false on failure; the first failure's message stays in error().
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace hg::json {

class TextReader {
 public:
  // peek() at the end of the text.
  static constexpr int kEnd = -1;
  // Nested arrays and objects allowed in a document; one more fails.
  static constexpr std::size_t kDepthLimit = 127;

  enum class Step { kItem, kEnd, kFailed };

  explicit TextReader(std::string_view text) : text_(text) {}

  const std::string& error() const { return error_; }

  // Skips whitespace (space, tab, line feed, carriage return) and answers the next byte, or
  // kEnd. Nothing else is consumed.
  int peek();

  // Failure at the last byte consumed, or at the byte peek() answered (the end when none).
  bool fail(std::string_view message);
  bool fail_peek(std::string_view message);

  // One whole value of any kind; when `out` is given, it receives the value. With
  // limit_depth, more than kDepthLimit levels (counting the levels entered with enter())
  // fail with "recursion limit exceeded".
  bool walk_value(nlohmann::json* out, bool limit_depth);
  bool parse_value(nlohmann::json& out) { return walk_value(&out, true); }
  // Validates one value and drops it; its nesting is not limited.
  bool skip_value() { return walk_value(nullptr, false); }

  // Only whitespace may remain: "trailing characters" otherwise.
  bool expect_end();

  // The literal null, whose first letter peek() answered.
  bool read_null() { return read_literal("null", nullptr); }
  // The string whose opening quote peek() answered, unescaped.
  bool read_string(std::string& out);
  // A JSON string, else the wrong-kind message for `expected` ("a string").
  bool read_text(std::string& out, std::string_view expected = "a string");

  // Reads the value at peek() (a scalar is consumed whole; an array or object only looked at)
  // and fails with "invalid type: <description>, expected <expected>".
  bool fail_type(std::string_view expected);

  // Opening bracket or brace at peek(): consumes it, one level deeper (checked against
  // kDepthLimit). leave() after the matching close.
  bool enter();
  void leave() { --depth_; }

  // After "[" (first = true) or after an element: kItem when an element follows, kEnd when
  // "]" was consumed.
  Step next_element(bool first);
  // After "{" (first = true) or after a member: kItem when a key follows (its quote is next),
  // kEnd when "}" was consumed.
  Step next_member(bool first);
  // The ":" between a key and its value.
  bool member_colon();
  // The "]" after the last element of a fixed-length array: a further element fails with
  // "trailing characters" ("trailing comma" when only a comma comes before the bracket).
  bool close_fixed_array();

 private:
  bool fail_at(std::size_t consumed, std::string_view message);
  Step failed_step(std::string_view message);
  bool read_literal(std::string_view word, nlohmann::json* out);
  bool read_number(nlohmann::json* out);
  bool read_escape(std::string& out);
  bool read_hex4(unsigned& value);
  bool read_key(std::string& key);
  // A scalar value at peek() (literal, number, string); not a container.
  bool read_scalar(int c, nlohmann::json* out);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::string error_;
  std::string scratch_;
};

// Parses JSON text into a document value. Numbers: a literal without fraction or exponent is
// an unsigned 64-bit integer (>= 0) or a signed one (< 0) when it fits, else a double; "-0" and
// every literal with a fraction or exponent are doubles. A repeated key keeps its last value.
// At most 127 nested arrays/objects ("recursion limit exceeded"). Failures read
// "<message> at line L column C".
Result<nlohmann::json> parse_document(std::string_view text);

}  // namespace hg::json
