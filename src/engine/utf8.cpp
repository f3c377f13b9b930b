#include "engine/utf8.hpp"

#include <cstddef>

namespace hg::engine {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence or of the maximal subpart that starts at `i`; sets
// `valid` accordingly. Byte ranges follow the table of well-formed UTF-8 byte sequences.
std::size_t scan_sequence(std::string_view s, std::size_t i, bool& valid) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  valid = false;
  std::size_t need;                    // continuation bytes after the lead
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
  if (b0 < 0x80) {
    valid = true;
    return 1;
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
    return 1;  // stray continuation byte, C0/C1 or F5..FF: never part of a valid sequence
  }
  std::size_t len = 1;
  for (std::size_t k = 0; k < need; ++k) {
    if (i + len >= s.size()) return len;  // truncated at the end of the input
    const auto b = static_cast<unsigned char>(s[i + len]);
    if (b < lo || b > hi) return len;
    ++len;
    lo = 0x80, hi = 0xBF;
  }
  valid = true;
  return len;
}

}  // namespace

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
    bool valid;
    const std::size_t len = scan_sequence(bytes, i, valid);
    if (!valid) {
      if (!any_bad) {
        out.reserve(bytes.size() + 16);
        any_bad = true;
      }
      out.append(bytes.substr(copied, i - copied));
      out.append(kReplacement);
      copied = i + len;
    }
    i += len;
  }
  if (!any_bad) return std::string(bytes);
  out.append(bytes.substr(copied));
  return out;
}

}  // namespace hg::engine
