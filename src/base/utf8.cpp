#include "base/utf8.hpp"

#include <cstddef>

namespace hg {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Unicode White_Space at text[i]; sets len to its byte length.
bool white_space_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto c = static_cast<unsigned char>(s[i]);
  len = 1;
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return true;
  if (c < 0x80) return false;
  const std::size_t rest = s.size() - i;
  if (c == 0xC2 && rest >= 2) {
    const auto b = static_cast<unsigned char>(s[i + 1]);
    len = 2;
    return b == 0x85 || b == 0xA0;
  }
  if (rest < 3) return false;
  const auto b1 = static_cast<unsigned char>(s[i + 1]);
  const auto b2 = static_cast<unsigned char>(s[i + 2]);
  len = 3;
  if (c == 0xE1) return b1 == 0x9A && b2 == 0x80;  // U+1680
  if (c == 0xE2 && b1 == 0x80) {
    return (b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF;
  }
  if (c == 0xE2 && b1 == 0x81) return b2 == 0x9F;  // U+205F
  if (c == 0xE3) return b1 == 0x80 && b2 == 0x80;  // U+3000
  return false;
}

// Byte length of the White_Space character that ends at s[end-1], or 0.
std::size_t white_space_before(std::string_view s, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    std::size_t got = 0;
    if (white_space_at(s, end - len, got) && got == len) return len;
  }
  return 0;
}

}  // namespace

Utf8Sequence scan_utf8(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t need;                    // continuation bytes after the lead
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
  if (b0 < 0x80) {
    return {1, true};
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 == 0xE0) {
    need = 2, lo = 0xA0;  // excludes overlong three-byte forms
  } else if (b0 >= 0xE1 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xED) hi = 0x9F;  // excludes surrogates
  } else if (b0 == 0xF0) {
    need = 3, lo = 0x90;  // excludes overlong four-byte forms
  } else if (b0 >= 0xF1 && b0 <= 0xF3) {
    need = 3;
  } else if (b0 == 0xF4) {
    need = 3, hi = 0x8F;  // excludes code points above U+10FFFF
  } else {
    return {1, false};  // stray continuation byte, C0/C1 or F5..FF: never part of a valid sequence
  }
  std::size_t len = 1;
  for (std::size_t k = 0; k < need; ++k) {
    if (i + len >= s.size()) return {len, false};  // truncated at the end of the input
    const auto b = static_cast<unsigned char>(s[i + len]);
    if (b < lo || b > hi) return {len, false};
    ++len;
    lo = 0x80, hi = 0xBF;
  }
  return {len, true};
}

char32_t decode_utf8(std::string_view s, std::size_t i, Utf8Sequence seq) {
  if (!seq.valid) return 0xFFFD;
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (seq.length == 1) return b0;
  // The lead keeps 7 - length bits; each continuation byte adds six.
  char32_t cp = b0 & (0x7Fu >> seq.length);
  for (std::size_t k = 1; k < seq.length; ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
  }
  return cp;
}

std::string sanitize_utf8(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  std::size_t copied = 0;  // start of the pending run of valid bytes
  bool any_bad = false;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Sequence seq = scan_utf8(bytes, i);
    if (!seq.valid) {
      if (!any_bad) {
        out.reserve(bytes.size() + 16);
        any_bad = true;
      }
      out.append(bytes.substr(copied, i - copied));
      out.append(kReplacement);
      copied = i + seq.length;
    }
    i += seq.length;
  }
  if (!any_bad) return std::string(bytes);
  out.append(bytes.substr(copied));
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t b = 0;
  std::size_t len = 0;
  while (b < s.size() && white_space_at(s, b, len)) b += len;
  std::size_t e = s.size();
  while (e > b && (len = white_space_before(s, e)) > 0) e -= len;
  return s.substr(b, e - b);
}

}  // namespace hg
