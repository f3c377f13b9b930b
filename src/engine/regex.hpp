#pragma once
// Regular expressions over RE2 (linear time), with the semantics the rules rely on:
// \d \D \s \S \w \W in their Unicode meaning, leftmost-first non-overlapping iteration in
// which an empty match right after the previous match is skipped, and "$" templates.
#include <re2/re2.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/result.hpp"

namespace hg::engine {

// The pattern, in the rules' language, as RE2 source: the Perl classes \d \D \s \S \w \W
// (inside and outside brackets) in their Unicode forms, and whatever RE2 would read otherwise
// rewritten (regex_syntax.hpp). What the language refuses (\C, \Q...\E, a repetition operator
// with nothing to repeat, ...) is an error with the language's text.
Result<std::string> translate_pattern(std::string_view pattern);

// One match: byte offsets into the searched text. groups[0] is the whole match; a group
// that did not take part has data() == nullptr.
struct Match {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<std::string_view> groups;
};

// Which capture groups a search fills in besides the whole match: none (false), every one
// (true), or the first few. RE2's cost for each match grows with the number of groups asked
// for, so a replacement asks only for those its template names.
class Groups {
 public:
  constexpr Groups(bool all) : last_(all ? kAll : 0) {}  // NOLINT(google-explicit-constructor)
  // Groups 1 to `last`.
  static constexpr Groups up_to(int last) {
    Groups g(false);
    g.last_ = last;
    return g;
  }
  // Entries of Match::groups for an expression of `count` groups.
  int entries(int count) const { return 1 + (last_ < count ? last_ : count); }

 private:
  static constexpr int kAll = 1 << 30;
  int last_;
};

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

class Regex {
 public:
  // Compiles the pattern (inline flags only; Unicode classes). The error is the language's text
  // for what it refuses (translate_pattern), else RE2's.
  static Result<std::shared_ptr<const Regex>> compile(std::string_view pattern);

  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Number of capture groups, group 0 not counted.
  int group_count() const { return re_->NumberOfCapturingGroups(); }
  // Index of a named group, or -1.
  int group_index(std::string_view name) const;

  // First match at or after `start`, looking at the whole text so that \b, ^ and (?m)^ see
  // the character before `start`. Only the groups `want_groups` names are filled (with false,
  // groups[0] alone).
  bool find_at(std::string_view text, std::size_t start, Match& m, Groups want_groups) const;

  // Walks every match in iteration order, calling f(const Match&) for each; f returns false
  // to stop early.
  template <class F>
  void for_each_match(std::string_view text, Groups want_groups, F&& f) const;
  // The same for a text described by `facts`.
  template <class F>
  void for_each_match(std::string_view text, const TextFacts& facts, Groups want_groups,
                      F&& f) const;

  // False when `facts` show that the text cannot hold a match; true means it may.
  bool may_match(const TextFacts& facts) const;

  // Number of matches the iteration yields.
  std::size_t count(std::string_view text) const;

  // The one rewrite walk behind every replacement. For each match in iteration order,
  // replace(m) says whether the match is replaced; when it is, write(m, out) is called next,
  // for that match, and appends what replaces it to `out`. The others stay as they stand.
  // `out` receives the rewritten text; the number of replacements is returned, and when it is
  // 0 `out` is left untouched (no copy is made). With `facts` (describing `text`; may be null)
  // the search uses them, and after replacements they are brought up to date for `out`;
  // callers dismiss an expression the facts rule out (may_match) before they set up a walk.
  template <class Replace, class Write>
  std::size_t rewrite(std::string_view text, TextFacts* facts, Groups want_groups, std::string& out,
                      Replace&& replace, Write&& write) const;

  // Replaces every match by the expanded template. Returns the number of replacements; when
  // it is 0, `out` is left untouched (no copy is made).
  std::size_t replace_all(std::string_view text, std::string_view templ, std::string& out) const;

  // The same for a text described by `facts`; when there were replacements, `facts` are
  // brought up to date for `out`.
  std::size_t replace_all(std::string_view text, TextFacts& facts, std::string_view templ,
                          std::string& out) const;

  // Replaces every match by `literal`, inserted unchanged. Same return contract.
  std::size_t replace_all_literal(std::string_view text, std::string_view literal,
                                  std::string& out) const;

  // Replaces only the first match by `literal`; returns whether there was one.
  bool replace_first_literal(std::string_view text, std::string_view literal,
                             std::string& out) const;

  // Appends the template expanded for `m` (which must carry its groups) to `out`.
  void expand(const Match& m, std::string_view templ, std::string& out) const;

  // The groups that expanding `templ` reads.
  Groups groups_named(std::string_view templ) const;

  const RE2& re2() const { return *re_; }

  // What the search may skip, worked out from the pattern at compile time (regex.cpp).
  struct Plan;
  // Per-text search state (regex.cpp).
  class Searcher;

 private:
  using MatchSink = bool (*)(void* context, const Match& m);

  // The group a template reference names, or -1 when it names none of the first `entries`.
  int template_group(std::string_view ref, bool braced, std::size_t entries) const;

  Regex(std::unique_ptr<RE2> re, std::unique_ptr<RE2> ascii, std::unique_ptr<const Plan> plan);
  // The iteration behind for_each_match, kept out of line.
  void walk(std::string_view text, const TextFacts* facts, Groups want_groups, void* context,
            MatchSink sink) const;

  std::unique_ptr<RE2> re_;
  // The same pattern with ASCII-only \d \s \w: it accepts exactly what re_ accepts wherever
  // the consumed text is ASCII, and its smaller program extracts groups much faster.
  std::unique_ptr<RE2> ascii_;
  std::unique_ptr<const Plan> plan_;
};

template <class F>
void Regex::for_each_match(std::string_view text, Groups want_groups, F&& f) const {
  using Fn = std::remove_reference_t<F>;
  walk(text, nullptr, want_groups, const_cast<void*>(static_cast<const void*>(std::addressof(f))),
       [](void* context, const Match& m) -> bool { return (*static_cast<Fn*>(context))(m); });
}

template <class F>
void Regex::for_each_match(std::string_view text, const TextFacts& facts, Groups want_groups,
                           F&& f) const {
  using Fn = std::remove_reference_t<F>;
  walk(text, &facts, want_groups, const_cast<void*>(static_cast<const void*>(std::addressof(f))),
       [](void* context, const Match& m) -> bool { return (*static_cast<Fn*>(context))(m); });
}

template <class Replace, class Write>
std::size_t Regex::rewrite(std::string_view text, TextFacts* facts, Groups want_groups,
                           std::string& out, Replace&& replace, Write&& write) const {
  std::size_t n = 0;
  std::size_t last = 0;
  std::optional<TextFacts> next;  // facts of `out`, kept up piece by piece
  auto on_match = [&](const Match& m) {
    if (!replace(m)) return true;
    if (n == 0) {
      out.clear();
      out.reserve(text.size() + text.size() / 8);
      if (facts != nullptr && facts->known()) next = *facts;
    }
    out.append(text.substr(last, m.begin - last));
    const std::size_t mark = out.size();
    write(m, out);
    if (next) next->replaced(text.substr(m.begin, m.end - m.begin), out, mark);
    last = m.end;
    ++n;
    return true;
  };
  if (facts != nullptr) {
    for_each_match(text, *facts, want_groups, on_match);
  } else {
    for_each_match(text, want_groups, on_match);
  }
  if (n > 0) {
    out.append(text.substr(last));
    if (next) {
      next->finish(out);
      *facts = *next;
    } else if (facts != nullptr) {
      facts->update(out);
    }
  }
  return n;
}

}  // namespace hg::engine
