#include "engine/literal_scan.hpp"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define HG_SCAN_AVX2 1
#endif

namespace hg::engine::detail {
namespace {

// Bytes of a key taken from a literal: its first three (fewer for a shorter one). Two let
// through so many places that a whole-text redaction of 10 MiB took 535 ms against 432 and the
// prose paragraph 37 ms against 20 (bench/redact_bench, CPU time, one pinned core).
constexpr std::size_t kKeyBytes = 3;

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

}  // namespace

std::unique_ptr<const LiteralScan> LiteralScan::build(const std::vector<Literal>& literals) {
  if (literals.empty()) return nullptr;
  std::vector<Literal> kept;
  std::vector<Key> keys;
  for (const Literal& l : literals) {
    if (l.bytes.empty()) return nullptr;
    Literal k = l;
    // Compared folded when caseless: the literal's own letters are taken in lower case.
    if (k.caseless) {
      for (char& c : k.bytes) c = fold(c);
    }
    Key key;
    key.len = static_cast<std::uint8_t>(std::min(k.bytes.size(), kKeyBytes));
    for (std::size_t i = 0; i < key.len; ++i) {
      key.b[i] = static_cast<std::uint8_t>(static_cast<unsigned char>(k.bytes[i]) | 0x20);
    }
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    kept.push_back(std::move(k));
  }
  return std::unique_ptr<const LiteralScan>(new LiteralScan(std::move(kept), std::move(keys)));
}

LiteralScan::LiteralScan(std::vector<Literal> literals, std::vector<Key> keys)
    : literals_(std::move(literals)), keys_(std::move(keys)) {
  for (const Key& key : keys_) {
    for (std::size_t k = 0; k < key.len; ++k) {
      std::array<std::uint8_t, 32> lane;
      lane.fill(key.b[k]);
      lanes_[key.len - 1].push_back(lane);
    }
  }
}

bool LiteralScan::holds_at(std::string_view text, std::size_t i) const {
  for (const Literal& l : literals_) {
    if (l.bytes.size() > text.size() - i) continue;
    const char* t = text.data() + i;
    bool same = true;
    if (l.caseless) {
      for (std::size_t k = 0; k < l.bytes.size() && same; ++k) same = fold(t[k]) == l.bytes[k];
    } else {
      same = std::equal(l.bytes.begin(), l.bytes.end(), t);
    }
    if (same) return true;
  }
  return false;
}

bool LiteralScan::passes_keys(std::string_view text, std::size_t i) const {
  for (const Key& key : keys_) {
    if (key.len > text.size() - i) continue;
    bool same = true;
    for (std::size_t k = 0; k < key.len && same; ++k) {
      same = (static_cast<unsigned char>(text[i + k]) | 0x20) == key.b[k];
    }
    if (same) return true;
  }
  return false;
}

#if defined(HG_SCAN_AVX2)
// The sieve below, thirty-two places at a time, where the processor has AVX2.
__attribute__((target("avx2"))) std::size_t LiteralScan::first_wide(std::string_view text,
                                                                    std::size_t& i) const {
  const std::size_t size = text.size();
  const char* t = text.data();
  const __m256i low = _mm256_set1_epi8(0x20);
  while (i + 32 + kKeyBytes - 1 <= size) {
    __m256i at[kKeyBytes];
    for (std::size_t k = 0; k < kKeyBytes; ++k) {
      at[k] = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i + k)), low);
    }
    __m256i any = _mm256_setzero_si256();
    const auto& l3 = lanes_[2];
    for (std::size_t n = 0; n < l3.size(); n += 3) {
      const __m256i hit = _mm256_and_si256(
          _mm256_cmpeq_epi8(at[0], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&l3[n]))),
          _mm256_cmpeq_epi8(at[1],
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&l3[n + 1]))));
      any = _mm256_or_si256(
          any,
          _mm256_and_si256(
              hit, _mm256_cmpeq_epi8(
                       at[2], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&l3[n + 2])))));
    }
    const auto& l2 = lanes_[1];
    for (std::size_t n = 0; n < l2.size(); n += 2) {
      any = _mm256_or_si256(
          any, _mm256_and_si256(
                   _mm256_cmpeq_epi8(at[0],
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&l2[n]))),
                   _mm256_cmpeq_epi8(
                       at[1], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&l2[n + 1])))));
    }
    for (const auto& l1 : lanes_[0])
      any = _mm256_or_si256(
          any, _mm256_cmpeq_epi8(at[0], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&l1))));
    auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(any));
    while (mask != 0) {
      const std::size_t p = i + static_cast<std::size_t>(std::countr_zero(mask));
      if (holds_at(text, p)) return p;
      mask &= mask - 1;
    }
    i += 32;
  }
  return std::string_view::npos;
}
#endif

std::size_t LiteralScan::first(std::string_view text, std::size_t from) const {
  const std::size_t size = text.size();
  std::size_t i = from;
#if defined(HG_SCAN_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    const std::size_t p = first_wide(text, i);
    if (p != std::string_view::npos) return p;
  }
#endif
#if defined(__SSE2__)
  // Sixteen places at a time: a place is let through when the bytes from it on match one key.
  // The places come out in order, so the first that holds a literal is the leftmost.
  const char* t = text.data();
  const __m128i low = _mm_set1_epi8(0x20);
  while (i + 16 + kKeyBytes - 1 <= size) {
    __m128i at[kKeyBytes];
    for (std::size_t k = 0; k < kKeyBytes; ++k) {
      at[k] = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + k)), low);
    }
    // Keys by length, each loop of a fixed shape.
    auto lane = [](const std::array<std::uint8_t, 32>& l) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.data()));
    };
    __m128i any = _mm_setzero_si128();
    const auto& l3 = lanes_[2];
    for (std::size_t n = 0; n < l3.size(); n += 3) {
      const __m128i hit =
          _mm_and_si128(_mm_cmpeq_epi8(at[0], lane(l3[n])), _mm_cmpeq_epi8(at[1], lane(l3[n + 1])));
      any = _mm_or_si128(any, _mm_and_si128(hit, _mm_cmpeq_epi8(at[2], lane(l3[n + 2]))));
    }
    const auto& l2 = lanes_[1];
    for (std::size_t n = 0; n < l2.size(); n += 2) {
      any = _mm_or_si128(any, _mm_and_si128(_mm_cmpeq_epi8(at[0], lane(l2[n])),
                                            _mm_cmpeq_epi8(at[1], lane(l2[n + 1]))));
    }
    for (const auto& l1 : lanes_[0]) any = _mm_or_si128(any, _mm_cmpeq_epi8(at[0], lane(l1)));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(any));
    while (mask != 0) {
      const std::size_t p = i + static_cast<std::size_t>(std::countr_zero(mask));
      if (holds_at(text, p)) return p;
      mask &= mask - 1;
    }
    i += 16;
  }
#endif
  for (; i < size; ++i) {
    if (passes_keys(text, i) && holds_at(text, i)) return i;
  }
  return std::string_view::npos;
}

}  // namespace hg::engine::detail
