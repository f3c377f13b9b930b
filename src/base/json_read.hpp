#pragma once
// Reading records out of parsed JSON values: descriptions of the value found, the reader's
// message texts, and readers for the scalar kinds. Records built on these report their
// failures with exactly these texts, which reach the page unchanged.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace hg::json {

// The value found, as messages name it: "null", "boolean `true`", "integer `5`",
// "floating point `10.0`", "string \"x\"", "sequence", "map".
std::string describe(const nlohmann::json& value);
// "floating point `...`" alone, for callers that hold a number outside a json value.
std::string describe_float(double value);
// "string \"...\"" with the text escaped as debug_escape() does.
std::string describe_string(std::string_view text);
// Backslash escapes for quotes, backslashes, \n \r \t \0; other control characters (C0, DEL,
// C1) as \u{hex}; every other byte, non-ASCII included, unchanged.
std::string debug_escape(std::string_view text);

// Message texts.
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// `found` is a description as describe() gives it.
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
// The same, describing the value itself. Templates so that a literal or std::string argument
// picks the description overloads above instead of converting to a json value.
template <std::same_as<nlohmann::json> J>
std::string invalid_type(const J& found, std::string_view expected) {
  return invalid_type(std::string_view(describe(found)), expected);
}
template <std::same_as<nlohmann::json> J>
std::string invalid_value(const J& found, std::string_view expected) {
  return invalid_value(std::string_view(describe(found)), expected);
}
std::string invalid_length(std::size_t length, std::string_view expected);

// Expectation of the over-long array form of a record.
inline constexpr std::string_view kFewerElements = "fewer elements in array";

// Scalar kinds. null is a wrong kind for each of them; a caller that treats null as absent
// tests for it before calling.
Result<std::string> read_string(const nlohmann::json& value);  // "a string"
Result<bool> read_bool(const nlohmann::json& value);           // "a boolean"
// Integers only: a number written with a fraction or an exponent, or one beyond the 64-bit
// range, is parsed as floating point and is a wrong kind. Negative or too large integers
// are invalid values.
Result<std::uint32_t> read_u32(const nlohmann::json& value);  // "u32"
Result<std::uint64_t> read_u64(const nlohmann::json& value);  // "u64"

// An array whose elements are each read by read_element, in order; the first element that
// fails is the answer. A value that is not an array expects "a sequence".
template <class T, class ReadElement>
Result<std::vector<T>> read_list(const nlohmann::json& value, ReadElement&& read_element) {
  if (!value.is_array()) return make_error(invalid_type(value, "a sequence"));
  std::vector<T> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    Result<T> item = read_element(element);
    if (!item) return make_error(item.error());
    out.push_back(std::move(item).value());
  }
  return out;
}

Result<std::vector<std::string>> read_string_list(const nlohmann::json& value);

}  // namespace hg::json
