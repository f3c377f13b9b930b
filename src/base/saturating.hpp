#pragma once
// Counts that stop at the top of their range instead of wrapping: a replacement count, or a
// least match length, reports "at least this many" once it is large.
#include <cstdint>

namespace hg {

inline std::uint32_t add_saturating(std::uint32_t a, std::uint64_t b) {
  const std::uint64_t s = static_cast<std::uint64_t>(a) + b;
  return s > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(s);
}

}  // namespace hg
