/*
 * Produces the exact bytes a rule pack's digest is taken over, and that digest. canonical_json
 * removes signature members, and write_canonical serializes the result compactly through
 * write_value. write_value hands keys and strings to write_string and doubles to write_float.
 * pack_digest chains these into SHA-256 and unpadded base64url. Any change to an escape, a number
 * form or the member order changes every digest, so the output must stay byte-for-byte stable.
 */
#include "sync/canonical.hpp"

#include <openssl/evp.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace hg::sync {

namespace {

using Json = nlohmann::json;

// Escapes only the quote, the backslash and control bytes below 0x20; every other byte, including
// 0x7F and each byte of a multi-byte UTF-8 sequence, is copied unchanged.
void write_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// Lays out the shortest round-trip digits d1..dn of the value, read as 0.d1...dn * 10^p.
void write_float(std::string& out, double value) {
  // NaN and both infinities have no number form, so they are written as null.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The sign is written before the zero test, so negative zero comes out as "-0.0" and positive
  // zero as "0.0".
  if (std::signbit(value)) out += '-';
  if (value == 0) {
    out += "0.0";
    return;
  }
  char buf[64];
  // Scientific format without a precision gives the shortest digits that read back to the same
  // double, e.g. 1234.5 becomes "1.2345e+03".
  const auto result =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));  // "d.ddde+XX"
  const std::size_t e = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  // from_chars does not accept a leading '+', so it is stripped; a '-' and leading zeros, as in
  // "-07", parse as they are.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  const int n = static_cast<int>(digits.size());
  // p counts the digits before the decimal point: for "1.2345e+03", digits is "12345", n is 5 and
  // p is 4.
  const int p = exponent + 1;
  // Whole numbers of up to 16 digits are padded with zeros and get ".0": 100.0 has digits "1" and
  // p 3, and is written "100.0".
  if (p >= n && p <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(p - n), '0');
    out += ".0";
  } else if (p > 0 && p <= 16) {
    out.append(digits, 0, static_cast<std::size_t>(p));
    out += '.';
    out.append(digits, static_cast<std::size_t>(p));
  } else if (p > -5 && p <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-p), '0');
    out += digits;
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(p - 1);
  }
}

// Writes no whitespace anywhere; discarded and binary values are written as null, the same as null
// itself.
void write_value(std::string& out, const Json& value) {
  using Kind = Json::value_t;
  switch (value.type()) {
    case Kind::null:
    case Kind::discarded:
    case Kind::binary:
      out += "null";
      return;
    case Kind::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    // Integers are written as plain decimals without ".0", so 5 and 5.0 give different bytes and
    // therefore different digests.
    case Kind::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return;
    case Kind::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    case Kind::number_float:
      write_float(out, value.get<double>());
      return;
    case Kind::string:
      write_string(out, value.get_ref<const std::string&>());
      return;
    case Kind::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        write_value(out, element);
      }
      out += ']';
      return;
    }
    case Kind::object: {
      // The object keeps its members in ascending byte order of their keys.
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        write_string(out, key);
        out += ':';
        write_value(out, member);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

// Rebuilds the value recursively and drops each object member keyed "signature", including those
// in nested objects and in objects inside arrays. A pack's digest therefore does not depend on the
// signature it carries. Values other than objects and arrays are returned as they are.
nlohmann::json canonical_json(const nlohmann::json& value) {
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, member] : value.items()) {
      if (key != "signature") out[key] = canonical_json(member);
    }
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& element : value) out.push_back(canonical_json(element));
    return out;
  }
  return value;
}

std::string write_canonical(const nlohmann::json& value) {
  std::string out;
  write_value(out, value);
  return out;
}

// Returns an empty string if the digest call fails; once encoded, that can never equal the 43
// characters of a real digest.
std::string sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    return std::string();
  }
  return std::string(reinterpret_cast<const char*>(digest), length);
}

// Encodes each 3-byte group as four 6-bit indexes into the alphabet and writes no padding.
std::string base64url_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // The reserved size is the exact unpadded length: 32 bytes give (128 + 2) / 3 = 43 characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += kAlphabet[group >> 18 & 0x3F];
    out += kAlphabet[group >> 12 & 0x3F];
    out += kAlphabet[group >> 6 & 0x3F];
    out += kAlphabet[group & 0x3F];
  }
  // A trailing single byte yields two characters and a trailing pair yields three; 32 bytes leave
  // a pair after ten groups, giving 40 + 3 = 43.
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t group = byte(i) << 16;
    out += kAlphabet[group >> 18 & 0x3F];
    out += kAlphabet[group >> 12 & 0x3F];
  } else if (rest == 2) {
    const std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8;
    out += kAlphabet[group >> 18 & 0x3F];
    out += kAlphabet[group >> 12 & 0x3F];
    out += kAlphabet[group >> 6 & 0x3F];
  }
  return out;
}

std::string pack_digest(const nlohmann::json& value) {
  return base64url_encode(sha256(write_canonical(canonical_json(value))));
}

}  // namespace hg::sync
