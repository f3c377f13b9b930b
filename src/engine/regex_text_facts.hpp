#pragma once
// What one pass over a text tells about it, for dismissing expressions that cannot match it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hg::engine {

// Byte statistics of one text, gathered in one pass and shared by the searches of several
// expressions over that text, so that an expression that cannot match is dismissed without
// reading the text again. A TextFacts describes only the text it was last given; texts longer
// than kMaxText are left undescribed, since recounting them after every change would cost
// more than the searches it saves.
class TextFacts {
 public:
  // 4 KiB measured as 16 KiB does (bench/redact_bench, CPU time, one pinned core); 64 KiB made
  // the digit run 85%, the prose paragraph 66% and the secret lines 33% slower.
  static constexpr std::size_t kMaxText = 16 << 10;

  TextFacts() = default;
  explicit TextFacts(std::string_view text) { update(text); }
  // Describes `text` (or nothing, when it is too long).
  void update(std::string_view text);

  bool known() const { return known_; }
  std::size_t size() const { return size_; }
  bool ascii() const { return counts_[128] == 0; }
  // Occurrences of an ASCII byte; bytes from 0x80 up are counted together under 128.
  std::uint32_t count(unsigned c) const { return counts_[c < 128 ? c : 128]; }
  // Whether the text may hold the two bytes a, b next to each other, ASCII letters compared
  // in either case (false: certainly not). `pair` is pair_index(a, b).
  bool may_hold_pair(unsigned pair) const { return ((pairs_[pair >> 6] >> (pair & 63)) & 1) != 0; }
  static unsigned pair_index(unsigned char a, unsigned char b) {
    return ((kFold[a] << 5) ^ kFold[b]) & 1023;
  }

  // Upkeep while the described text is rebuilt into `out` from stretches of itself and new
  // pieces, cheaper than a recount: call replaced() each time a new piece has been appended to
  // `out` (from offset `mark` on) in place of the bytes `removed`, and finish() at the end.
  // Neighbour pairs that went away are still reported, which only makes answers less sharp.
  void replaced(std::string_view removed, std::string_view out, std::size_t mark);
  void finish(std::string_view out);

 private:
  // ASCII upper-case letters to lower case, every other byte to itself.
  static constexpr std::array<std::uint8_t, 256> kFold = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned c = 0; c < 256; ++c) {
      t[c] = static_cast<std::uint8_t>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
    }
    return t;
  }();
  void set_pair(unsigned pair) { pairs_[pair >> 6] |= 1ull << (pair & 63); }
  void join(unsigned char a, unsigned char b) { set_pair(pair_index(a, b)); }
  // Joins the bytes on both sides of `at` in `out`, once both are there.
  void seam(std::string_view out, std::size_t at) {
    if (at > 0 && at < out.size()) {
      join(static_cast<unsigned char>(out[at - 1]), static_cast<unsigned char>(out[at]));
    }
  }

  bool known_ = false;
  std::size_t size_ = 0;
  std::uint16_t counts_[129] = {};
  std::uint64_t pairs_[16] = {};
  std::size_t open_seam_ = 0;  // end of the last new piece, whose right neighbour may be due
};

}  // namespace hg::engine
