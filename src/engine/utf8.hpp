#pragma once
// Decoding of untrusted bytes (standard input, followed log files) into valid UTF-8.
#include <string>
#include <string_view>

namespace hg::engine {

// Returns `bytes` with every ill-formed sequence replaced by U+FFFD. Each maximal subpart (the
// longest prefix of a well-formed sequence, or else a single byte) becomes one U+FFFD, so the
// output matches what common decoders produce. Valid input comes back unchanged.
std::string sanitize_utf8(std::string_view bytes);

}  // namespace hg::engine
