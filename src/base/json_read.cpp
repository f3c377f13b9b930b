/*
 * Builds the message texts that JSON record readers report, and reads scalar kinds out of
 * nlohmann::json values. describe() turns a value into the phrase messages name it by, using
 * float_text for shortest round-trip floats and debug_escape for strings. invalid_type,
 * invalid_value and invalid_length join such a phrase with what was expected. The scalar readers
 * test the value's kind and range and, on a mismatch, return an error carrying one of these texts,
 * such as "invalid type: <found>, expected <what>".
 */
#include "base/json_read.hpp"

#include <charconv>
#include <limits>
#include <system_error>

namespace hg::json {

namespace {

void append_hex_escape(std::string& out, unsigned code) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char digits[8];
  int n = 0;
  do {
    digits[n++] = kDigits[code & 0xF];
    code >>= 4;
  } while (code != 0);
  out += "\\u{";
  while (n > 0) out += digits[--n];
  out += '}';
}

// in_backticks("missing field", "id") gives: missing field `id`.
std::string in_backticks(std::string_view kind, std::string_view text) {
  std::string out(kind);
  out += " `";
  out += text;
  out += '`';
  return out;
}

// Shortest text that reads back to the same double. The exponent loses its '+' and leading
// zeros ("1.5e300", "1e-7"), and a whole number keeps a ".0" so that it reads as a float.
std::string float_text(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  // A conversion failure yields "?" instead of an error, so a message can still be built.
  if (ec != std::errc{}) return "?";
  std::string_view raw(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  const auto e = raw.find('e');
  if (e == std::string_view::npos) {
    out = raw;
  } else {
    out = raw.substr(0, e + 1);
    std::string_view exp = raw.substr(e + 1);
    // Trace: to_chars gives "1e+300", out becomes "1e", the '+' is dropped and the digits follow,
    // giving "1e300"; "1e-07" keeps its '-' and loses the zero, giving "1e-7".
    if (!exp.empty() && (exp.front() == '+' || exp.front() == '-')) {
      if (exp.front() == '-') out += '-';
      exp.remove_prefix(1);
    }
    while (exp.size() > 1 && exp.front() == '0') exp.remove_prefix(1);
    out += exp;
  }
  // Only a plain digit run gets ".0": 10 becomes "10.0", while "inf", "nan" and anything with a
  // point or an exponent stay as they are.
  if (out.find_first_of(".e") == std::string::npos && out.find("inf") == std::string::npos &&
      out.find("nan") == std::string::npos && out.find("NaN") == std::string::npos) {
    out += ".0";
  }
  return out;
}

std::string join_message(std::string_view head, std::string_view found, std::string_view expected) {
  std::string out(head);
  out += found;
  out += ", expected ";
  out += expected;
  return out;
}

}  // namespace

// Bytes outside the listed cases, malformed UTF-8 included, pass through untouched. A 0xC2 that is
// not followed by a byte in 0x80..0x9F is copied as an ordinary byte.
std::string debug_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      append_hex_escape(out, byte);
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080..U+009F, the C1 controls, in their two-byte UTF-8 form.
      append_hex_escape(out, static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

std::string describe_string(std::string_view text) {
  std::string out = "string \"";
  out += debug_escape(text);
  out += '"';
  return out;
}

std::string describe_float(double value) {
  return in_backticks("floating point", float_text(value));
}

// Signed and unsigned integers read the same, as "integer `5`"; a discarded value is named like
// null.
std::string describe(const nlohmann::json& value) {
  using Kind = nlohmann::json::value_t;
  switch (value.type()) {
    case Kind::null:
    case Kind::discarded:
      return "null";
    case Kind::boolean:
      return in_backticks("boolean", value.get<bool>() ? "true" : "false");
    case Kind::number_integer:
      return in_backticks("integer", std::to_string(value.get<std::int64_t>()));
    case Kind::number_unsigned:
      return in_backticks("integer", std::to_string(value.get<std::uint64_t>()));
    case Kind::number_float:
      return describe_float(value.get<double>());
    case Kind::string:
      return describe_string(value.get_ref<const std::string&>());
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
    case Kind::binary:
      return "byte array";
  }
  // Reached only for a type value outside the enumerators handled above.
  return "null";
}

std::string missing_field(std::string_view key) { return in_backticks("missing field", key); }

std::string duplicate_field(std::string_view key) { return in_backticks("duplicate field", key); }

std::string invalid_type(std::string_view found, std::string_view expected) {
  return join_message("invalid type: ", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return join_message("invalid value: ", found, expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return join_message("invalid length ", std::to_string(length), expected);
}

Result<std::string> read_string(const nlohmann::json& value) {
  if (!value.is_string()) return make_error(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<bool> read_bool(const nlohmann::json& value) {
  if (!value.is_boolean()) return make_error(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Result<std::uint64_t> read_u64(const nlohmann::json& value) {
  constexpr std::string_view kExpected = "u64";
  // The parser stores non-negative integers as unsigned, and those pass straight through. -1 gives
  // "invalid value: integer `-1`, expected u64"; 1.0 gives "invalid type: floating point `1.0`,
  // expected u64".
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    // Non-negative values arrive here only from values built in code; the parser stores them
    // as unsigned.
    const auto n = value.get<std::int64_t>();
    if (n < 0) return make_error(invalid_value(value, kExpected));
    return static_cast<std::uint64_t>(n);
  }
  return make_error(invalid_type(value, kExpected));
}

Result<std::uint32_t> read_u32(const nlohmann::json& value) {
  constexpr std::string_view kExpected = "u32";
  // is_number_integer covers both signed and unsigned storage. Floats, strings and other kinds are
  // therefore wrong kinds, while 4294967296 or -1 are invalid values.
  if (!value.is_number_integer()) return make_error(invalid_type(value, kExpected));
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > std::numeric_limits<std::uint32_t>::max()) {
      return make_error(invalid_value(value, kExpected));
    }
    return static_cast<std::uint32_t>(n);
  }
  const auto n = value.get<std::int64_t>();
  if (n < 0 || n > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
    return make_error(invalid_value(value, kExpected));
  }
  return static_cast<std::uint32_t>(n);
}

// Fails on the first element that is not a string, with that element's description in the message.
Result<std::vector<std::string>> read_string_list(const nlohmann::json& value) {
  return read_list<std::string>(value, read_string);
}

}  // namespace hg::json
