#include "engine/literal_scan.hpp"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hg::engine::detail {
namespace {

// Bytes of a key taken from a literal: its first three (fewer for a shorter one).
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

std::size_t LiteralScan::first(std::string_view text, std::size_t from) const {
  const std::size_t size = text.size();
  std::size_t i = from;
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
    __m128i any = _mm_setzero_si128();
    for (const Key& key : keys_) {
      __m128i hit = _mm_cmpeq_epi8(at[0], _mm_set1_epi8(static_cast<char>(key.b[0])));
      for (std::size_t k = 1; k < key.len; ++k) {
        hit = _mm_and_si128(hit, _mm_cmpeq_epi8(at[k], _mm_set1_epi8(static_cast<char>(key.b[k]))));
      }
      any = _mm_or_si128(any, hit);
    }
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
