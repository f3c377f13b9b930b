#pragma once
// Deterministic test texts for the redaction benchmarks. Same seed, same bytes, on every machine.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hg::bench {

// splitmix64: small, fast and fully specified, so corpora do not depend on the standard
// library's distributions.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n); n > 0. The modulo bias is irrelevant for test data.
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  // True with probability percent / 100.
  bool chance(unsigned percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

constexpr std::uint64_t kDefaultSeed = 0x6875736867726169ull;

struct Corpus {
  std::string text;
  std::size_t lines = 0;         // line feeds in `text`
  std::size_t secret_lines = 0;  // lines that carry a token, key, password or personal datum
};

// Mixed log-like text of exactly `bytes` bytes, valid UTF-8, made of whole lines (only the
// last one may be cut short to hit the size). Mostly ordinary application, JSON and access
// logs; a minority of lines carry vendor tokens, credentials or personal data, and larger
// corpora hold one private-key block of each kind.
Corpus make_corpus(std::size_t bytes, std::uint64_t seed = kDefaultSeed);

// Text of exactly `bytes` bytes in which every line carries a vendor token, a credential or a
// personal datum: the worst case for a search that skips lines without candidates.
Corpus make_secret_lines(std::size_t bytes, std::uint64_t seed = kDefaultSeed);

// `digits` random decimal digits followed by one letter, no line feed.
std::string make_digit_run(std::size_t digits, std::uint64_t seed = kDefaultSeed);

// A single line (no line feed) of `bytes` bytes of ordinary English prose.
std::string make_prose_paragraph(std::size_t bytes, std::uint64_t seed = kDefaultSeed);

// The lines of `text`, each with its line feed; the last may have none.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace hg::bench
