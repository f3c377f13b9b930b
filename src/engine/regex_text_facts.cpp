/*
 * Keeps TextFacts' byte counts and neighbour-pair bits current: update() recounts a whole text,
 * while replaced() and finish() patch the same tables as the text is rebuilt piece by piece.
 */
#include "engine/regex_text_facts.hpp"

#include <cstring>

namespace hg::engine {

void TextFacts::update(std::string_view text) {
  known_ = text.size() <= kMaxText;
  if (!known_) return;
  size_ = text.size();
  std::memset(counts_, 0, sizeof counts_);
  std::memset(pairs_, 0, sizeof pairs_);
  if (text.empty()) return;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  // The first byte has no left neighbour, so it is counted but sets no pair; for "Ab" the only
  // pair is ((0x61 << 5) ^ 0x62) & 1023 = 66, bit 2 of pairs_[1].
  unsigned prev = kFold[p[0]];
  ++counts_[p[0] < 128 ? p[0] : 128];
  for (std::size_t i = 1; i < text.size(); ++i) {
    const unsigned c = p[i];
    ++counts_[c < 128 ? c : 128];
    const unsigned f = kFold[c];
    set_pair(((prev << 5) ^ f) & 1023);
    prev = f;
  }
}

void TextFacts::replaced(std::string_view removed, std::string_view out, std::size_t mark) {
  // The seam left open by the previous piece and the seam at this piece's start are joined before
  // the piece's inner pairs.
  seam(out, open_seam_);
  seam(out, mark);
  for (const char ch : removed) {
    const auto c = static_cast<unsigned char>(ch);
    --counts_[c < 128 ? c : 128];
  }
  for (std::size_t i = mark; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    ++counts_[c < 128 ? c : 128];
    if (i > mark) join(static_cast<unsigned char>(out[i - 1]), c);
  }
  open_seam_ = out.size();
}

void TextFacts::finish(std::string_view out) {
  seam(out, open_seam_);
  open_seam_ = 0;
  size_ = out.size();
  if (size_ > kMaxText) known_ = false;
}

}  // namespace hg::engine
