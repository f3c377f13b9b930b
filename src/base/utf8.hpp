#pragma once
// UTF-8 decoding of untrusted bytes (standard input, followed log files, JSON text, HTTP
// bodies), White_Space trimming, and ASCII-only case mapping for protocol names and keys: the
// one place that knows the byte ranges, so every reader agrees on what is well formed.
#include <cstddef>
#include <string>
#include <string_view>

namespace hg {

// The sequence that starts at text[i] (i < text.size()). A well-formed sequence gives its
// length and valid = true. An ill-formed one gives the length of its maximal subpart (the
// longest prefix of a well-formed sequence, or else a single byte) and valid = false. Byte
// ranges follow the table of well-formed UTF-8 byte sequences (no overlong forms, surrogates
// or code points above U+10FFFF).
struct Utf8Sequence {
  std::size_t length;
  bool valid;
};
Utf8Sequence scan_utf8(std::string_view text, std::size_t i);

// The code point of the sequence `seq` that scan_utf8 found at text[i]; U+FFFD when it is
// ill-formed.
char32_t decode_utf8(std::string_view text, std::size_t i, Utf8Sequence seq);

// Returns `bytes` with every ill-formed sequence replaced by U+FFFD. Each maximal subpart
// becomes one U+FFFD, so the output matches what common decoders produce. Valid input comes
// back unchanged.
std::string sanitize_utf8(std::string_view bytes);

// The value of an ASCII hexadecimal digit (either case), or -1.
inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text without Unicode White_Space at either end (ASCII tab to carriage return, space,
// U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trim_white_space(std::string_view s);

// Maps only A-Z / a-z, whatever the locale; every other byte is kept.
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);

}  // namespace hg
