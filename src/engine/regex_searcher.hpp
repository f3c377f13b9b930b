#pragma once
// The search of one text for one compiled pattern, narrowed by the pattern's plan.
#include <re2/re2.h>

#include <cstddef>
#include <string_view>
#include <vector>

#include "engine/regex_match.hpp"
#include "engine/regex_plan.hpp"
#include "engine/regex_text_facts.hpp"

namespace hg::engine::detail {

// Searches one text. Matches are found by RE2 with the whole text as context, so that \b, ^
// and $ see the real neighbours; the plan only narrows where RE2 is asked to look, and every
// narrowing keeps all places where a match could begin or end:
// - a match is non-empty and lies inside one run of member bytes, so a window that ends where
//   such a run ends cuts no match short;
// - leftmost-first search returns the earliest start at which a match exists, so skipping
//   stretches where no match can begin changes nothing.
class Searcher {
 public:
  // `re` is the pattern's program, `ascii` (may be null) the same pattern with ASCII-only Perl
  // classes and the same groups, `plan` its plan; `facts` (may be null) describe `text`. All
  // of them must outlive the searcher.
  Searcher(const RE2& re, const RE2* ascii, const RegexPlan& plan, std::string_view text,
           const TextFacts* facts);

  // Leftmost-first match starting at or after `start`, with the groups `want_groups` names.
  // Calls for one text come with growing `start`.
  bool find(std::size_t start, Match& m, Groups want_groups);

 private:
  // Without facts, a text up to this long is checked for ASCII whole before the search (one
  // cheap pass lets every window use the smaller ASCII program); longer ones window by window.
  // 512: 52 / 451 / 430 ms; 64 KiB: 42 / 422 / 416 ms, no measurable change.
  static constexpr std::size_t kAsciiCheckUpTo = 4096;
  static constexpr std::size_t kNone = std::string_view::npos;
  // Thresholds of the search; none bears on exactness. Figures: CPU time of bench/redact_bench
  // with the one value changed (as in regex_plan.cpp), whole text 1 MiB / 10 MiB and line by
  // line 10 MiB; as chosen 41 / 432 / 408 ms.
  // Windows closer than this are searched together: one RE2 call costs about as much as
  // scanning this many bytes. 32: 71 / 506 / 424 ms; 256: 44 / 543 / 504 ms.
  static constexpr std::size_t kMergeGap = 96;
  // When this many searches start on average less than kDenseStride bytes apart, the rest of
  // the text is searched without windows. 64 finds: 51 / 494 / 450 ms; 1024 finds: 45 / 473 /
  // 504 ms and the prose paragraph 35 ms against 20. A stride of 64: 47 / 482 / 490 ms; of 1024:
  // 47 / 472 / 474 ms and the secret lines 98 ms against 87.
  static constexpr std::size_t kDenseFinds = 256;
  static constexpr std::size_t kDenseStride = 256;

  bool member(std::size_t i) const {
    return (plan_.cls[static_cast<unsigned char>(text_[i])] & kMember) != 0;
  }
  std::size_t run_end(std::size_t i) const;
  std::size_t next_seed(std::size_t pos);
  bool next_window(std::size_t pos, std::size_t& a, std::size_t& b);
  bool prefix_window(std::size_t pos, std::size_t& a, std::size_t& b);
  bool qualifying_run(std::size_t pos, std::size_t start_limit, std::size_t& a, std::size_t& b);
  bool part_may_match(std::size_t from, std::size_t to) const;
  bool count_window(std::size_t pos, std::size_t& a, std::size_t& b);
  bool search(std::size_t a, std::size_t b, bool window_ascii, Match& m, Groups want_groups);

  const RE2& re_;
  const RE2* ascii_re_;
  const RegexPlan& plan_;
  std::string_view text_;
  bool ascii_ = false;
  RegexPlan::Mode mode_ = RegexPlan::Mode::kPlain;
  bool have_window_ = false;
  bool window_ascii_ = false;
  std::size_t window_a_ = 0;
  std::size_t window_b_ = 0;
  std::size_t exhausted_ = kNone;  // no match starts at or after this position
  std::size_t finds_ = 0;          // searches through windows so far
  std::size_t first_find_ = 0;
  std::size_t seed_from_ = kNone;  // where the last literal scan started
  std::size_t seed_ = kNone;       // what it found
  re2::StringPiece small_[8];
  std::vector<re2::StringPiece> large_;
};

}  // namespace hg::engine::detail
