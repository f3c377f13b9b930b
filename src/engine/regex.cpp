#include "engine/regex.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

#include "base/utf8.hpp"
#include "engine/regex_plan.hpp"
#include "engine/regex_syntax.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hg::engine {
namespace {

// A pattern is first compiled under the engine's default budget, so that one from outside
// which explodes in size is refused quickly ("pattern too large") instead of taking seconds
// and hundreds of megabytes. An accepted pattern is then compiled again with a budget large
// enough that the lazy DFA keeps its state cache instead of falling back to the much slower
// NFA. The built-in rules need little (on a 10 MiB mixed log none of their caches is ever reset
// even at 2 MiB), but an involved pattern from outside can need tens of megabytes on a text of
// a few kilobytes; the memory is only taken as states are made.
constexpr int64_t kCompileBudget = 8 << 20;
constexpr int64_t kMatchBudget = 64 << 20;

bool is_cap_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

template <class Int>
bool parse_number(std::string_view s, Int& out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

using detail::ascii_only;
using detail::has_ascii_fold_partner;
using detail::kMember;
using detail::kSeed;
using detail::make_plan;

// Searches one text. Matches are found by RE2 with the whole text as context, so that \b, ^
// and $ see the real neighbours; the plan only narrows where RE2 is asked to look, and every
// narrowing keeps all places where a match could begin or end:
// - a match is non-empty and lies inside one run of member bytes, so a window that ends where
//   such a run ends cuts no match short;
// - leftmost-first search returns the earliest start at which a match exists, so skipping
//   stretches where no match can begin changes nothing.
class Regex::Searcher {
 public:
  Searcher(const Regex& re, std::string_view text, const TextFacts* facts)
      : re_(re), plan_(*re.plan_), text_(text) {
    // Without facts, whole-text ASCII is only worth finding out up front for short texts;
    // long ones are checked window by window.
    if (facts != nullptr) {
      ascii_ = facts->ascii();
    } else {
      ascii_ = text.size() <= kAsciiCheckUpTo && ascii_only(text.data(), text.size());
    }
    mode_ = plan_.mode;
    if (mode_ == Plan::Mode::kPrefix && plan_.fold_sensitive && !ascii_ &&
        has_ascii_fold_partner(text)) {
      mode_ = Plan::Mode::kPlain;
    }
  }

  bool find(std::size_t start, Match& m, Groups want_groups) {
    const std::size_t size = text_.size();
    if (start > size) return false;
    if (mode_ == Plan::Mode::kPlain) return search(start, size, ascii_, m, want_groups);
    if (start >= exhausted_) return false;
    if (finds_ == 0) first_find_ = start;
    if (++finds_ == kDenseFinds && start - first_find_ < kDenseFinds * kDenseStride) {
      // Matches this dense cost more in window upkeep than a plain search costs in reading the
      // text between them: the rest is searched plainly, which finds the same matches.
      mode_ = Plan::Mode::kPlain;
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

 private:
  // Without facts, a text up to this long is checked for ASCII whole before the search (one
  // cheap pass lets every window use the smaller ASCII program); longer ones window by window.
  // 512: 52 / 451 / 430 ms; 64 KiB: 42 / 422 / 416 ms, no measurable change.
  static constexpr std::size_t kAsciiCheckUpTo = 4096;
  static constexpr std::size_t kUnknown = std::string_view::npos - 1;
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

  std::size_t run_end(std::size_t i) const {
    const std::size_t size = text_.size();
    if (!plan_.runs) return size;
    while (i < size && member(i)) ++i;
    return i;
  }

  // The first place at or after `pos` where one of the plan's literals starts. Positions only
  // grow within one search, so the last answer stands while it is not behind `pos`.
  std::size_t next_seed(std::size_t pos) {
    if (seed_from_ != kNone && pos >= seed_from_ && (seed_ == kNone || seed_ >= pos)) return seed_;
    seed_from_ = pos;
    seed_ = plan_.scan->first(text_, pos);
    return seed_;
  }

  // The next window at or after `pos` that may hold the start of a match.
  bool next_window(std::size_t pos, std::size_t& a, std::size_t& b) {
    return mode_ == Plan::Mode::kPrefix ? prefix_window(pos, a, b) : count_window(pos, a, b);
  }

  bool prefix_window(std::size_t pos, std::size_t& a, std::size_t& b) {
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
  bool qualifying_run(std::size_t pos, std::size_t start_limit, std::size_t& a, std::size_t& b) {
    const std::size_t size = text_.size();
    const char* t = text_.data();
    std::size_t i = pos;
    while (i < size && i < start_limit) {
      if (plan_.single_seed >= 0) {
        const void* hit = std::memchr(t + i, plan_.single_seed, size - i);
        if (hit == nullptr) return false;
        const std::size_t q = static_cast<std::size_t>(static_cast<const char*>(hit) - t);
        std::size_t s = q;
        while (s > i && member(s - 1)) --s;
        if (s >= start_limit) return false;
        std::size_t e = q;
        std::uint32_t count = 0;
        while (e < size && member(e)) {
          count += static_cast<unsigned char>(t[e]) == plan_.single_seed;
          ++e;
        }
        if (count >= plan_.need && e - s >= plan_.min_len && part_may_match(s, e)) {
          a = s;
          b = e;
          return true;
        }
        i = e;
        continue;
      }
      // A run that qualifies is at least `reach` long, so if it starts in [i, j] it covers j:
      // when j cannot be part of a match, no such run exists and the probe moves on by reach.
      const std::size_t reach = std::max<std::size_t>(plan_.min_len, plan_.need);
      const std::size_t j = i + reach - 1;
      if (j >= size) return false;
      if (!member(j)) {
        i = j + 1;
        continue;
      }
      std::size_t s = j;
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
  bool part_may_match(std::size_t from, std::size_t to) const {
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

  bool count_window(std::size_t pos, std::size_t& a, std::size_t& b) {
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
  bool search(std::size_t a, std::size_t b, bool window_ascii, Match& m, Groups want_groups) {
    const int n = want_groups.entries(re_.re_->NumberOfCapturingGroups());
    re2::StringPiece* sub = small_;
    if (n > static_cast<int>(std::size(small_))) {
      large_.resize(static_cast<std::size_t>(n));
      sub = large_.data();
    }
    const re2::StringPiece whole(text_.data(), text_.size());
    const RE2* ascii = re_.ascii_.get();
    if (ascii == nullptr || window_ascii) {
      // Without Perl classes there is one form only; on ASCII text the small form is exact.
      const RE2* prog = ascii == nullptr ? re_.re_.get() : ascii;
      if (!prog->Match(whole, a, b, RE2::UNANCHORED, sub, n)) return false;
    } else {
      if (!re_.re_->Match(whole, a, b, RE2::UNANCHORED, sub, 1)) return false;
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
        const RE2* prog = ascii_only(text_.data() + s, e - s) ? ascii : re_.re_.get();
        if (!prog->Match(near, s - cs, e - cs, RE2::ANCHOR_BOTH, sub, n) &&
            !re_.re_->Match(whole, a, b, RE2::UNANCHORED, sub, n)) {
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

  const Regex& re_;
  const Plan& plan_;
  std::string_view text_;
  bool ascii_ = false;
  Plan::Mode mode_ = Plan::Mode::kPlain;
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

Result<std::string> translate_pattern(std::string_view p) {
  return detail::translate(p, detail::PerlClasses::kUnicode);
}

Regex::Regex(std::unique_ptr<RE2> re, std::unique_ptr<RE2> ascii, std::unique_ptr<const Plan> plan)
    : re_(std::move(re)), ascii_(std::move(ascii)), plan_(std::move(plan)) {}

Regex::~Regex() = default;

Result<std::shared_ptr<const Regex>> Regex::compile(std::string_view pattern) {
  auto translated = detail::translate(pattern, detail::PerlClasses::kUnicode);
  if (!translated) return make_error(translated.error());
  RE2::Options opts;
  opts.set_log_errors(false);
  opts.set_max_mem(kCompileBudget);
  const re2::StringPiece source(translated.value().data(), translated.value().size());
  auto re = std::make_unique<RE2>(source, opts);
  if (!re->ok()) return make_error(re->error());
  opts.set_max_mem(kMatchBudget);
  auto roomy = std::make_unique<RE2>(source, opts);
  if (roomy->ok()) re = std::move(roomy);

  // The ASCII form is only an accelerator: used when it compiled and has the same groups.
  auto ascii_source = detail::translate(pattern, detail::PerlClasses::kAscii);
  std::unique_ptr<RE2> ascii;
  if (ascii_source && ascii_source.value() != translated.value()) {
    const std::string& text = ascii_source.value();
    ascii = std::make_unique<RE2>(re2::StringPiece(text.data(), text.size()), opts);
    if (!ascii->ok() || ascii->NumberOfCapturingGroups() != re->NumberOfCapturingGroups()) {
      ascii.reset();
    }
  }
  // The analysis reads the pattern as RE2 does, with the Perl classes left as they are.
  auto kept = detail::translate(pattern, detail::PerlClasses::kKept);
  auto plan = kept ? make_plan(kept.value()) : std::make_unique<const Plan>();
  return std::shared_ptr<const Regex>(new Regex(std::move(re), std::move(ascii), std::move(plan)));
}

int Regex::group_index(std::string_view name) const {
  const auto& names = re_->NamedCapturingGroups();
  auto it = names.find(std::string(name));
  return it == names.end() ? -1 : it->second;
}

namespace {

// Whether `i` falls between two bytes of one UTF-8 character.
bool inside_character(std::string_view text, std::size_t i) {
  return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
}

// The first character boundary after `i`.
std::size_t next_boundary(std::string_view text, std::size_t i) {
  do {
    ++i;
  } while (inside_character(text, i));
  return i;
}

}  // namespace

bool Regex::find_at(std::string_view text, std::size_t start, Match& m, Groups want_groups) const {
  Searcher searcher(*this, text, nullptr);
  while (searcher.find(start, m, want_groups)) {
    if (m.begin != m.end || !inside_character(text, m.begin)) return true;
    start = next_boundary(text, m.begin);  // see walk()
  }
  return false;
}

void TextFacts::update(std::string_view text) {
  known_ = text.size() <= kMaxText;
  if (!known_) return;
  size_ = text.size();
  std::memset(counts_, 0, sizeof counts_);
  std::memset(pairs_, 0, sizeof pairs_);
  if (text.empty()) return;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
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

bool Regex::may_match(const TextFacts& facts) const {
  if (!facts.known()) return true;
  const Plan& plan = *plan_;
  if (facts.size() < plan.min_len) return false;
  for (const Plan::Need& need : plan.needs) {
    std::uint64_t have = need.high ? facts.count(128) : 0;
    for (unsigned char c : need.bytes) have += facts.count(c);
    if (have < need.n) return false;
  }
  if (plan.mode != Plan::Mode::kPrefix) return true;
  // Some literal must be there whole: each of its characters, and each pair of neighbours.
  // Under (?i) k and s may also stand as U+212A and U+017F, which pairs do not track.
  const bool partners = plan.fold_sensitive && !facts.ascii();
  if (partners) return true;
  for (std::size_t k = 0; k < plan.lits.size(); ++k) {
    const detail::Lit& lit = plan.lits[k];
    const std::vector<unsigned>& pairs = plan.lit_pairs[k];
    if (pairs.empty()) {
      const auto c = static_cast<unsigned char>(lit.s[0]);
      if (facts.count(c) > 0 || ((lit.ci & 1) != 0 && facts.count(c ^ 0x20) > 0)) return true;
    } else if (std::all_of(pairs.begin(), pairs.end(),
                           [&](unsigned pair) { return facts.may_hold_pair(pair); })) {
      return true;
    }
  }
  return false;
}

namespace {

// Match records reused from walk to walk on each thread, so that a walk does not allocate its
// groups anew; a walk started from inside another walk's callback takes a record of its own.
class PooledMatch {
 public:
  PooledMatch() {
    auto& p = pool();
    if (p.empty()) {
      m_ = std::make_unique<Match>();
    } else {
      m_ = std::move(p.back());
      p.pop_back();
    }
  }
  ~PooledMatch() { pool().push_back(std::move(m_)); }
  PooledMatch(const PooledMatch&) = delete;
  PooledMatch& operator=(const PooledMatch&) = delete;
  Match& get() { return *m_; }

 private:
  static std::vector<std::unique_ptr<Match>>& pool() {
    thread_local std::vector<std::unique_ptr<Match>> matches;
    return matches;
  }
  std::unique_ptr<Match> m_;
};

}  // namespace

void Regex::walk(std::string_view text, const TextFacts* facts, Groups want_groups, void* context,
                 MatchSink sink) const {
  if (facts != nullptr && !facts->known()) facts = nullptr;
  if (facts != nullptr && !may_match(*facts)) return;
  Searcher searcher(*this, text, facts);
  PooledMatch pooled;
  Match& m = pooled.get();
  std::size_t pos = 0;
  bool have_last = false;
  std::size_t last_end = 0;
  while (pos <= text.size()) {
    if (!searcher.find(pos, m, want_groups)) return;
    if (m.begin == m.end && inside_character(text, m.begin)) {
      // RE2 looks for a match at every byte, so an empty one (such as \B's) may fall between
      // the bytes of a character; matches lie between characters, so it does not count.
      pos = next_boundary(text, m.begin);
      continue;
    }
    if (m.begin == m.end && have_last && m.end == last_end) {
      // An empty match directly after the previous one is skipped; step one code point.
      if (m.end >= text.size()) return;
      pos = m.end + scan_utf8(text, m.end).length;
      continue;
    }
    have_last = true;
    last_end = m.end;
    if (!sink(context, m)) return;
    pos = m.end;
    if (m.begin == m.end) {
      if (pos >= text.size()) return;
      pos += scan_utf8(text, pos).length;
    }
  }
}

std::size_t Regex::count(std::string_view text) const {
  std::size_t n = 0;
  for_each_match(text, false, [&](const Match&) {
    ++n;
    return true;
  });
  return n;
}

namespace {

// Walks a replacement template: text(piece) for each piece of it that stands for itself,
// group(ref, braced) for each group reference ("$name" or "${name}").
template <class Text, class Group>
void walk_template(std::string_view t, Text&& text, Group&& group) {
  while (!t.empty()) {
    const std::size_t d = t.find('$');
    if (d == std::string_view::npos) break;
    text(t.substr(0, d));
    t.remove_prefix(d);
    if (t.size() >= 2 && t[1] == '$') {
      text("$");
      t.remove_prefix(2);
      continue;
    }
    if (t.size() >= 2 && t[1] == '{') {
      const std::size_t close = t.find('}', 2);
      if (close != std::string_view::npos) {
        group(t.substr(2, close - 2), true);
        t.remove_prefix(close + 1);
        continue;
      }
    } else {
      std::size_t e = 1;
      while (e < t.size() && is_cap_letter(t[e])) ++e;
      if (e > 1) {
        group(t.substr(1, e - 1), false);
        t.remove_prefix(e);
        continue;
      }
    }
    text("$");  // nothing that names a group follows: literal
    t.remove_prefix(1);
  }
  text(t);
}

}  // namespace

int Regex::template_group(std::string_view ref, bool braced, std::size_t entries) const {
  std::size_t idx = 0;
  std::uint32_t idx32 = 0;
  if (braced ? parse_number(ref, idx32) : parse_number(ref, idx)) {
    const std::size_t k = braced ? idx32 : idx;
    return k < entries ? static_cast<int>(k) : -1;
  }
  const int index = group_index(ref);
  return index >= 0 && static_cast<std::size_t>(index) < entries ? index : -1;
}

void Regex::expand(const Match& m, std::string_view t, std::string& out) const {
  walk_template(
      t, [&](std::string_view piece) { out.append(piece); },
      [&](std::string_view ref, bool braced) {
        const int index = template_group(ref, braced, m.groups.size());
        if (index >= 0 && m.groups[index].data() != nullptr) out.append(m.groups[index]);
      });
}

Groups Regex::groups_named(std::string_view templ) const {
  const auto entries = static_cast<std::size_t>(1 + group_count());
  int last = 0;
  walk_template(
      templ, [](std::string_view) {},
      [&](std::string_view ref, bool braced) {
        last = std::max(last, template_group(ref, braced, entries));
      });
  return Groups::up_to(last);
}

namespace {
constexpr auto kEveryMatch = [](const Match&) { return true; };
}  // namespace

std::size_t Regex::replace_all(std::string_view text, std::string_view templ,
                               std::string& out) const {
  if (templ.find('$') == std::string_view::npos) return replace_all_literal(text, templ, out);
  return rewrite(text, nullptr, groups_named(templ), out, kEveryMatch,
                 [&](const Match& m, std::string& o) { expand(m, templ, o); });
}

std::size_t Regex::replace_all(std::string_view text, TextFacts& facts, std::string_view templ,
                               std::string& out) const {
  // Most expressions are dismissed here, on a short text; spare them the walk's set-up.
  if (facts.known() && !may_match(facts)) return 0;
  const bool literal = templ.find('$') == std::string_view::npos;
  const Groups groups = literal ? Groups(false) : groups_named(templ);
  return rewrite(text, &facts, groups, out, kEveryMatch, [&](const Match& m, std::string& o) {
    if (literal) {
      o.append(templ);
    } else {
      expand(m, templ, o);
    }
  });
}

std::size_t Regex::replace_all_literal(std::string_view text, std::string_view literal,
                                       std::string& out) const {
  return rewrite(text, nullptr, false, out, kEveryMatch,
                 [&](const Match&, std::string& o) { o.append(literal); });
}

bool Regex::replace_first_literal(std::string_view text, std::string_view literal,
                                  std::string& out) const {
  Match m;
  if (!find_at(text, 0, m, false)) return false;
  out.clear();
  out.reserve(text.size() + literal.size());
  out.append(text.substr(0, m.begin));
  out.append(literal);
  out.append(text.substr(m.end));
  return true;
}

}  // namespace hg::engine
