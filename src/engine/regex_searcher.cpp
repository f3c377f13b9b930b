#include "engine/regex_searcher.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace hg::engine::detail {

Searcher::Searcher(const RE2& re, const RE2* ascii, const RegexPlan& plan, std::string_view text,
                   const TextFacts* facts)
    : re_(re), ascii_re_(ascii), plan_(plan), text_(text) {
  // Without facts, whole-text ASCII is only worth finding out up front for short texts;
  // long ones are checked window by window.
  if (facts != nullptr) {
    ascii_ = facts->ascii();
  } else {
    ascii_ = text.size() <= kAsciiCheckUpTo && ascii_only(text.data(), text.size());
  }
  mode_ = plan_.mode;
  if (mode_ == RegexPlan::Mode::kPrefix && plan_.fold_sensitive && !ascii_ &&
      has_ascii_fold_partner(text)) {
    mode_ = RegexPlan::Mode::kPlain;
  }
}

bool Searcher::find(std::size_t start, Match& m, Groups want_groups) {
  const std::size_t size = text_.size();
  if (start > size) return false;
  if (mode_ == RegexPlan::Mode::kPlain) return search(start, size, ascii_, m, want_groups);
  if (start >= exhausted_) return false;
  if (finds_ == 0) first_find_ = start;
  if (++finds_ == kDenseFinds && start - first_find_ < kDenseFinds * kDenseStride) {
    // Matches this dense cost more in window upkeep than a plain search costs in reading the
    // text between them: the rest is searched plainly, which finds the same matches.
    mode_ = RegexPlan::Mode::kPlain;
    return search(start, size, ascii_, m, want_groups);
  }
  std::size_t pos = start;
  if (have_window_ && pos >= window_a_ && pos < window_b_) {
    if (window_b_ - pos >= plan_.min_len && part_may_match(pos, window_b_) &&
        search(pos, window_b_, window_ascii_, m, want_groups)) {
      return true;
    }
    pos = window_b_;
  }
  have_window_ = false;
  while (true) {
    std::size_t a = 0;
    std::size_t b = 0;
    if (!next_window(pos, a, b)) {
      exhausted_ = start;
      return false;
    }
    have_window_ = true;
    window_a_ = a;
    window_b_ = b;
    window_ascii_ = ascii_ || ascii_only(text_.data() + a, b - a);
    if (search(a, b, window_ascii_, m, want_groups)) return true;
    have_window_ = false;
    pos = b;
  }
}

std::size_t Searcher::run_end(std::size_t i) const {
  const std::size_t size = text_.size();
  if (!plan_.runs) return size;
  while (i < size && member(i)) ++i;
  return i;
}

// The first place at or after `pos` where one of the plan's literals starts. Positions only
// grow within one search, so the last answer stands while it is not behind `pos`.
std::size_t Searcher::next_seed(std::size_t pos) {
  if (seed_from_ != kNone && pos >= seed_from_ && (seed_ == kNone || seed_ >= pos)) return seed_;
  seed_from_ = pos;
  seed_ = plan_.scan->first(text_, pos);
  return seed_;
}

// The next window at or after `pos` that may hold the start of a match.
bool Searcher::next_window(std::size_t pos, std::size_t& a, std::size_t& b) {
  return mode_ == RegexPlan::Mode::kPrefix ? prefix_window(pos, a, b) : count_window(pos, a, b);
}

bool Searcher::prefix_window(std::size_t pos, std::size_t& a, std::size_t& b) {
  const std::size_t size = text_.size();
  while (true) {
    const std::size_t q = next_seed(pos);
    if (q == kNone) return false;
    a = q;
    b = run_end(q);
    while (b < size) {
      const std::size_t q2 = next_seed(b);
      if (q2 == kNone || q2 - b > kMergeGap) break;
      b = run_end(q2);
    }
    if (b - a >= plan_.min_len) return true;
    pos = b;
  }
}

// The next run (clamped at `pos`) holding enough seed bytes and long enough for a match.
bool Searcher::qualifying_run(std::size_t pos, std::size_t start_limit, std::size_t& a,
                              std::size_t& b) {
  const std::size_t size = text_.size();
  const char* t = text_.data();
  std::size_t i = pos;
  while (i < size && i < start_limit) {
    // A byte of the next run that may qualify; the run is measured around it.
    std::size_t at = 0;
    if (plan_.single_seed >= 0) {
      // The next seed byte: every qualifying run holds one.
      const void* hit = std::memchr(t + i, plan_.single_seed, size - i);
      if (hit == nullptr) return false;
      at = static_cast<std::size_t>(static_cast<const char*>(hit) - t);
    } else {
      // A run that qualifies is at least `reach` long, so if it starts in [i, j] it covers j:
      // when j cannot be part of a match, no such run exists and the probe moves on by reach.
      const std::size_t reach = std::max<std::size_t>(plan_.min_len, plan_.need);
      const std::size_t j = i + reach - 1;
      if (j >= size) return false;
      if (!member(j)) {
        i = j + 1;
        continue;
      }
      at = j;
    }
    std::size_t s = at;
    while (s > i && member(s - 1)) --s;
    if (s >= start_limit) return false;
    std::size_t e = s;
    std::uint32_t count = 0;
    while (e < size) {
      const std::uint8_t c = plan_.cls[static_cast<unsigned char>(t[e])];
      if ((c & kMember) == 0) break;
      count += c >> 1;
      ++e;
    }
    if (count >= plan_.need && e - s >= plan_.min_len && part_may_match(s, e)) {
      a = s;
      b = e;
      return true;
    }
    i = e;
  }
  return false;
}

// Whether [from, to) holds a run of the sharper test's bytes with enough of its seeds
// (always true without that test). Stops at the first such run.
bool Searcher::part_may_match(std::size_t from, std::size_t to) const {
  if (plan_.part_need == 0) return true;
  const char* t = text_.data();
  std::uint32_t count = 0;
  for (std::size_t i = from; i < to; ++i) {
    const std::uint8_t c = plan_.part_cls[static_cast<unsigned char>(t[i])];
    if ((c & kMember) == 0) {
      count = 0;
      continue;
    }
    count += c >> 1;
    if (count >= plan_.part_need) return true;
  }
  return false;
}

bool Searcher::count_window(std::size_t pos, std::size_t& a, std::size_t& b) {
  const std::size_t size = text_.size();
  if (!plan_.runs) {
    // One run: the rest of the text, if it holds enough seed bytes at all.
    std::uint32_t count = 0;
    for (std::size_t i = pos; i < size && count < plan_.need; ++i) {
      count += plan_.cls[static_cast<unsigned char>(text_[i])] >> 1;
    }
    if (count < plan_.need || size - pos < plan_.min_len) return false;
    a = pos;
    b = size;
    return true;
  }
  if (!qualifying_run(pos, kNone, a, b)) return false;
  std::size_t a2 = 0;
  std::size_t b2 = 0;
  while (b < size && qualifying_run(b, b + kMergeGap, a2, b2)) b = b2;
  return true;
}

// Leftmost-first match starting in [a, b), b being the end of the text or of a run.
bool Searcher::search(std::size_t a, std::size_t b, bool window_ascii, Match& m,
                      Groups want_groups) {
  const int n = want_groups.entries(re_.NumberOfCapturingGroups());
  re2::StringPiece* sub = small_;
  if (n > static_cast<int>(std::size(small_))) {
    large_.resize(static_cast<std::size_t>(n));
    sub = large_.data();
  }
  const re2::StringPiece whole(text_.data(), text_.size());
  const RE2* ascii = ascii_re_;
  if (ascii == nullptr || window_ascii) {
    // Without Perl classes there is one form only; on ASCII text the small form is exact.
    const RE2* prog = ascii == nullptr ? &re_ : ascii;
    if (!prog->Match(whole, a, b, RE2::UNANCHORED, sub, n)) return false;
  } else {
    if (!re_.Match(whole, a, b, RE2::UNANCHORED, sub, 1)) return false;
    if (n > 1) {
      // Groups from a second, anchored run over exactly the match: the highest-priority way
      // through it is the one the unanchored search took. ASCII matches use the small form.
      // The context is the match and one byte on either side, all that empty-width
      // assertions look at; on so short a context RE2 goes straight to its capture engines
      // instead of running its DFA over the match again.
      const std::size_t s = static_cast<std::size_t>(sub[0].data() - text_.data());
      const std::size_t e = s + sub[0].size();
      const std::size_t cs = s > 0 ? s - 1 : 0;
      const std::size_t ce = e < text_.size() ? e + 1 : e;
      const re2::StringPiece near(text_.data() + cs, ce - cs);
      const RE2* prog = ascii_only(text_.data() + s, e - s) ? ascii : &re_;
      if (!prog->Match(near, s - cs, e - cs, RE2::ANCHOR_BOTH, sub, n) &&
          !re_.Match(whole, a, b, RE2::UNANCHORED, sub, n)) {
        return false;
      }
    }
  }
  m.begin = static_cast<std::size_t>(sub[0].data() - text_.data());
  m.end = m.begin + sub[0].size();
  m.groups.resize(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) m.groups[k] = std::string_view(sub[k].data(), sub[k].size());
  return true;
}

}  // namespace hg::engine::detail
