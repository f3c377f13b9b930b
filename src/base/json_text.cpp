/*
 * Reads JSON text strictly, byte by byte, into nlohmann::json values, or only validates it when
 * the output pointer is null. TextReader keeps a position, a nesting depth and the first error
 * message. The fail helpers return false so callers can stop with a single return, and each
 * message gets a line and column from the bytes consumed. walk_value reads nested values with an
 * explicit stack of open containers, while read_scalar handles literals, numbers and strings;
 * strings are checked as UTF-8 and their escapes decoded. parse_document reads one value and then
 * requires that only whitespace remains.
 */
#include "base/json_text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "base/json_read.hpp"
#include "base/utf8.hpp"

namespace hg::json {

namespace {

// Only JSON's four whitespace bytes; a form feed or vertical tab is not skipped.
bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Encodes a code point in one to four bytes: 0xE9 gives C3 A9, and 0x1F600 gives F0 9F 98 80.
// read_escape never passes a surrogate here.
void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The power of ten p with value = 0.d1d2... * 10^p for a non-zero literal, saturated far
// beyond the range of a double. Only its sign matters: it tells an overflow (p > 0, the value
// is at least 1) from an underflow.
std::int64_t decimal_magnitude(std::string_view literal) {
  // Trace: "123.4e5" counts three integer digits for p = 3, ignores the fraction and adds 5,
  // giving 8 (0.1234e8). "0.001e-400" gives p = -2 from the two zeros after the point, minus 400,
  // giving -402. The cap keeps p and the exponent far from int64 overflow, whatever the digit
  // count.
  constexpr std::int64_t kCap = std::int64_t{1} << 40;
  std::size_t i = 0;
  if (i < literal.size() && literal[i] == '-') ++i;
  std::int64_t p = 0;
  bool nonzero = false;
  for (; i < literal.size() && is_digit(literal[i]); ++i) {
    if (nonzero) {
      p = std::min(p + 1, kCap);
    } else if (literal[i] != '0') {
      nonzero = true;
      p = 1;
    }
  }
  if (i < literal.size() && literal[i] == '.') {
    for (++i; i < literal.size() && is_digit(literal[i]); ++i) {
      if (!nonzero) {
        if (literal[i] == '0') {
          p = std::max(p - 1, -kCap);
        } else {
          nonzero = true;
        }
      }
    }
  }
  std::int64_t exponent = 0;
  bool negative_exponent = false;
  if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
    ++i;
    if (i < literal.size() && (literal[i] == '+' || literal[i] == '-')) {
      negative_exponent = literal[i] == '-';
      ++i;
    }
    for (; i < literal.size() && is_digit(literal[i]); ++i) {
      exponent = std::min(exponent * 10 + (literal[i] - '0'), kCap);
    }
  }
  return negative_exponent ? p - exponent : p + exponent;
}

}  // namespace

// Skips whitespace as a side effect, leaving pos_ on the byte it returns, or returns kEnd once the
// text is used up.
int TextReader::peek() {
  while (pos_ < text_.size() && is_whitespace(text_[pos_])) ++pos_;
  return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : kEnd;
}

bool TextReader::fail_at(std::size_t consumed, std::string_view message) {
  if (!error_.empty()) return false;
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < consumed; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  error_ = message;
  error_ += " at line ";
  error_ += std::to_string(line);
  error_ += " column ";
  error_ += std::to_string(consumed - line_start);
  return false;
}

bool TextReader::fail(std::string_view message) { return fail_at(pos_, message); }

// Counts the byte under the reader as consumed, so the column points at the offending byte itself;
// the count is clamped at the text's end.
bool TextReader::fail_peek(std::string_view message) {
  return fail_at(std::min(pos_ + 1, text_.size()), message);
}

bool TextReader::expect_end() {
  if (peek() != kEnd) return fail_peek("trailing characters");
  return true;
}

// Called with the reader on the first letter; compares the rest byte by byte. "nul" gives "EOF
// while parsing a value" and "nulx" gives "expected ident". "nullx" succeeds here, and the x is
// left for the caller to reject.
bool TextReader::read_literal(std::string_view word, nlohmann::json* out) {
  ++pos_;  // the first letter, already seen
  for (std::size_t k = 1; k < word.size(); ++k) {
    if (pos_ >= text_.size()) return fail("EOF while parsing a value");
    if (text_[pos_++] != word[k]) return fail("expected ident");
  }
  if (out != nullptr) {
    if (word == "null") {
      *out = nullptr;
    } else {
      *out = word == "true";
    }
  }
  return true;
}

// Checks the grammar first and converts afterwards. The grammar is an optional minus, then 0 or a
// digit run without a leading zero ("01" fails at the 1), then an optional fraction and exponent,
// each needing a digit ("1." and "1e" fail).
bool TextReader::read_number(nlohmann::json* out) {
  const std::size_t begin = pos_;
  const auto next_is = [&](auto test) { return pos_ < text_.size() && test(text_[pos_]); };
  const bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  if (pos_ >= text_.size()) return fail("EOF while parsing a value");
  const char first = text_[pos_++];
  if (first == '0') {
    if (next_is(is_digit)) return fail_peek("invalid number");
  } else if (is_digit(first)) {
    while (next_is(is_digit)) ++pos_;
  } else {
    return fail("invalid number");
  }
  bool integral = true;
  if (next_is([](char c) { return c == '.'; })) {
    integral = false;
    ++pos_;
    if (pos_ >= text_.size()) return fail_peek("EOF while parsing a value");
    if (!is_digit(text_[pos_])) return fail_peek("invalid number");
    while (next_is(is_digit)) ++pos_;
  }
  if (next_is([](char c) { return c == 'e' || c == 'E'; })) {
    integral = false;
    ++pos_;
    if (next_is([](char c) { return c == '+' || c == '-'; })) ++pos_;
    if (pos_ >= text_.size()) return fail("EOF while parsing a value");
    if (!is_digit(text_[pos_++])) return fail("invalid number");
    while (next_is(is_digit)) ++pos_;
  }
  // With a null output the number is only validated, so range is not checked in that case.
  if (out == nullptr) return true;

  const std::string_view literal = text_.substr(begin, pos_ - begin);
  if (integral) {
    std::uint64_t magnitude = 0;
    const std::string_view digits = literal.substr(negative ? 1 : 0);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (ec == std::errc{} && end == digits.data() + digits.size()) {
      constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;  // of INT64_MIN
      if (!negative) {
        *out = magnitude;
        return true;
      }
      // Magnitudes up to 2^63 fit a negative int64. 2^63 itself is written as INT64_MIN directly,
      // because it does not fit an int64 before negation.
      if (magnitude != 0 && magnitude <= kMinMagnitude) {
        *out = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                          : -static_cast<std::int64_t>(magnitude);
        return true;
      }
    }
    // "-0" and integers beyond the 64-bit classes are floats.
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  // An out-of-range result may be either an overflow or an underflow; decimal_magnitude tells them
  // apart, so "1e400" fails and "-1e-400" becomes -0.0.
  if (ec == std::errc::result_out_of_range) {
    if (decimal_magnitude(literal) > 0) return fail("number out of range");
    value = negative ? -0.0 : 0.0;
  } else if (ec != std::errc{} || end != literal.data() + literal.size()) {
    return fail("invalid number");  // not reached: the grammar was checked above
  }
  *out = value;
  return true;
}

// Builds the value most significant digit first, so "00e9" gives 0xE9. Each byte is consumed
// before it is tested.
bool TextReader::read_hex4(unsigned& value) {
  value = 0;
  for (int k = 0; k < 4; ++k) {
    if (pos_ >= text_.size()) return fail("EOF while parsing a string");
    const int digit = hex_value(text_[pos_++]);
    if (digit < 0) return fail("invalid escape");
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return true;
}

bool TextReader::read_escape(std::string& out) {
  if (pos_ >= text_.size()) return fail("EOF while parsing a string");
  switch (text_[pos_++]) {
    case '"':
      out += '"';
      return true;
    case '\\':
      out += '\\';
      return true;
    case '/':
      out += '/';
      return true;
    case 'b':
      out += '\b';
      return true;
    case 'f':
      out += '\f';
      return true;
    case 'n':
      out += '\n';
      return true;
    case 'r':
      out += '\r';
      return true;
    case 't':
      out += '\t';
      return true;
    case 'u':
      break;
    default:
      return fail("invalid escape");
  }
  unsigned unit = 0;
  if (!read_hex4(unit)) return false;
  if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone leading surrogate in hex escape");
  if (unit < 0xD800 || unit > 0xDBFF) {
    append_utf8(out, unit);
    return true;
  }
  // A leading surrogate: its trailing half must follow as the next escape.
  for (const char expected : {'\\', 'u'}) {
    if (pos_ >= text_.size()) return fail("EOF while parsing a string");
    if (text_[pos_++] != expected) return fail("unexpected end of hex escape");
  }
  unsigned trail = 0;
  if (!read_hex4(trail)) return false;
  if (trail < 0xDC00 || trail > 0xDFFF) return fail("lone leading surrogate in hex escape");
  append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00));
  return true;
}

// Copies runs of plain ASCII in one append each, stopping at a quote, a backslash, a control byte
// or a non-ASCII byte. Non-ASCII sequences are checked by scan_utf8 and copied unchanged. out is
// cleared first, so a reused buffer such as scratch_ starts empty.
bool TextReader::read_string(std::string& out) {
  out.clear();
  ++pos_;  // the opening quote
  while (true) {
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    out.append(text_.substr(start, pos_ - start));
    if (pos_ >= text_.size()) return fail("EOF while parsing a string");
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c == '\\') {
      ++pos_;
      if (!read_escape(out)) return false;
      continue;
    }
    if (c < 0x20) {
      ++pos_;
      return fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
    const Utf8Sequence seq = scan_utf8(text_, pos_);
    if (!seq.valid) {
      ++pos_;
      return fail("invalid unicode code point");
    }
    out.append(text_.substr(pos_, seq.length));
    pos_ += seq.length;
  }
}

// For a field that must be a string; anything else becomes an invalid-type error that names what
// was found.
bool TextReader::read_text(std::string& out, std::string_view expected) {
  const int c = peek();
  if (c == '"') return read_string(out);
  return fail_type(expected);
}

// c is the byte peek() returned, with the reader still on it. Strings go through scratch_ even
// when only validating, because their escapes and UTF-8 must still be checked.
bool TextReader::read_scalar(int c, nlohmann::json* out) {
  switch (c) {
    case kEnd:
      return fail_peek("EOF while parsing a value");
    case 'n':
      return read_literal("null", out);
    case 't':
      return read_literal("true", out);
    case 'f':
      return read_literal("false", out);
    case '"':
      if (!read_string(scratch_)) return false;
      if (out != nullptr) *out = scratch_;
      return true;
    default:
      if (c == '-' || is_digit(c)) return read_number(out);
      return fail_peek("expected value");
  }
}

bool TextReader::fail_type(std::string_view expected) {
  const int c = peek();
  // A container is named by its kind alone; the fault is its opening bracket.
  if (c == '[') return fail_peek(invalid_type(nlohmann::json::array(), expected));
  if (c == '{') return fail_peek(invalid_type(nlohmann::json::object(), expected));
  nlohmann::json found;
  if (!read_scalar(c, &found)) return false;
  return fail(invalid_type(found, expected));
}

// Adds one nesting level and consumes the opening bracket, but refuses without consuming once
// depth_ would pass kDepthLimit.
bool TextReader::enter() {
  if (depth_ + 1 > kDepthLimit) return fail_peek("recursion limit exceeded");
  ++depth_;
  ++pos_;
  return true;
}

TextReader::Step TextReader::failed_step(std::string_view message) {
  fail_peek(message);
  return Step::kFailed;
}

// first is true right after '[', and an empty list closes at once. Later calls need a comma:
// "[1,]" gives "trailing comma" and "[1 2" gives "expected `,` or `]`". kItem leaves the reader on
// the next value.
TextReader::Step TextReader::next_element(bool first) {
  int c = peek();
  if (c == kEnd) return failed_step("EOF while parsing a list");
  if (c == ']') {
    ++pos_;
    return Step::kEnd;
  }
  if (first) return Step::kItem;
  if (c != ',') return failed_step("expected `,` or `]`");
  ++pos_;
  c = peek();
  if (c == ']') return failed_step("trailing comma");
  if (c == kEnd) return failed_step("EOF while parsing a value");
  return Step::kItem;
}

// The same steps as next_element, except that each member must then start with a quoted key.
TextReader::Step TextReader::next_member(bool first) {
  int c = peek();
  if (c == kEnd) return failed_step("EOF while parsing an object");
  if (c == '}') {
    ++pos_;
    return Step::kEnd;
  }
  if (!first) {
    if (c != ',') return failed_step("expected `,` or `}`");
    ++pos_;
    c = peek();
    if (c == '}') return failed_step("trailing comma");
    if (c == kEnd) return failed_step("EOF while parsing a value");
  }
  if (c != '"') return failed_step("key must be a string");
  return Step::kItem;
}

bool TextReader::member_colon() {
  const int c = peek();
  if (c == ':') {
    ++pos_;
    return true;
  }
  if (c == kEnd) return fail_peek("EOF while parsing an object");
  return fail_peek("expected `:`");
}

// Closes an array read with a fixed number of elements. More elements give "trailing characters",
// "[a,b,]" gives "trailing comma", and a comma followed by the end also gives "trailing
// characters".
bool TextReader::close_fixed_array() {
  int c = peek();
  if (c == ']') {
    ++pos_;
    return true;
  }
  if (c == kEnd) return fail_peek("EOF while parsing a list");
  if (c == ',') {
    ++pos_;
    c = peek();
    if (c == ']') return fail_peek("trailing comma");
  }
  return fail_peek("trailing characters");
}

bool TextReader::read_key(std::string& key) { return read_string(key) && member_colon(); }

// One loop opens values and an inner loop closes them. A container that has items goes back to
// read its first item, while an empty one counts as a complete value. limit_depth counts the open
// frames on top of depth_.
bool TextReader::walk_value(nlohmann::json* out, bool limit_depth) {
  // Containers are kept on an explicit stack, so skipping a deeply nested value costs no
  // native stack.
  struct Frame {
    bool object;
    nlohmann::json value;
    std::string key;
  };
  std::vector<Frame> stack;
  const bool build = out != nullptr;
  nlohmann::json value;

  while (true) {
    // The start of a value.
    const int c = peek();
    if (c == '[' || c == '{') {
      if (limit_depth && depth_ + stack.size() + 1 > kDepthLimit) {
        return fail_peek("recursion limit exceeded");
      }
      ++pos_;
      const bool object = c == '{';
      Frame frame{object, nlohmann::json(), std::string()};
      if (build) frame.value = object ? nlohmann::json::object() : nlohmann::json::array();
      stack.push_back(std::move(frame));
      const Step step = object ? next_member(true) : next_element(true);
      if (step == Step::kFailed) return false;
      if (step == Step::kItem) {
        if (object && !read_key(stack.back().key)) return false;
        continue;
      }
      value = std::move(stack.back().value);
      stack.pop_back();
    } else if (!read_scalar(c, build ? &value : nullptr)) {
      return false;
    }

    // A value is complete: it joins its container, and every container that ends here closes.
    while (true) {
      if (stack.empty()) {
        if (build) *out = std::move(value);
        return true;
      }
      Frame& top = stack.back();
      if (build) {
        if (top.object) {
          top.value[top.key] = std::move(value);  // a repeated key keeps the last value
        } else {
          top.value.push_back(std::move(value));
        }
      }
      const Step step = top.object ? next_member(false) : next_element(false);
      if (step == Step::kFailed) return false;
      if (step == Step::kItem) {
        if (top.object && !read_key(top.key)) return false;
        break;
      }
      // The container has ended: it becomes the completed value and joins its own parent on the
      // next pass.
      value = std::move(top.value);
      stack.pop_back();
    }
  }
}

Result<nlohmann::json> parse_document(std::string_view text) {
  TextReader in(text);
  nlohmann::json value;
  // The whole text must be one value with only whitespace around it; the error returned is the
  // first failure recorded.
  if (!in.parse_value(value) || !in.expect_end()) return make_error(in.error());
  return value;
}

}  // namespace hg::json
