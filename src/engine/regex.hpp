#pragma once
// Regular expressions over RE2 (linear time), with the semantics the rules rely on:
// \d \D \s \S \w \W in their Unicode meaning, leftmost-first non-overlapping iteration in
// which an empty match right after the previous match is skipped, and "$" templates.
#include <re2/re2.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "engine/regex_match.hpp"
#include "engine/regex_text_facts.hpp"

namespace hg::engine {
namespace detail {
struct RegexPlan;  // regex_plan.hpp
}  // namespace detail

// The pattern, in the rules' language, as RE2 source: the Perl classes \d \D \s \S \w \W
// (inside and outside brackets) in their Unicode forms, and whatever RE2 would read otherwise
// rewritten (regex_syntax.hpp). What the language refuses (\C, \Q...\E, a repetition operator
// with nothing to repeat, ...) is an error with the language's text.
Result<std::string> translate_pattern(std::string_view pattern);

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

 private:
  // The group a template reference names, or -1 when it names none of the first `entries`.
  int template_group(std::string_view ref, bool braced, std::size_t entries) const;

  Regex(std::unique_ptr<RE2> re, std::unique_ptr<RE2> ascii,
        std::unique_ptr<const detail::RegexPlan> plan);
  // The iteration behind for_each_match, kept out of line.
  void walk(std::string_view text, const TextFacts* facts, Groups want_groups,
            MatchSink sink) const;

  std::unique_ptr<RE2> re_;
  // The same pattern with ASCII-only \d \s \w: it accepts exactly what re_ accepts wherever
  // the consumed text is ASCII, and its smaller program extracts groups much faster.
  std::unique_ptr<RE2> ascii_;
  // What the search may skip, worked out from the pattern at compile time.
  std::unique_ptr<const detail::RegexPlan> plan_;
};

template <class F>
void Regex::for_each_match(std::string_view text, Groups want_groups, F&& f) const {
  walk(text, nullptr, want_groups, MatchSink(f));
}

template <class F>
void Regex::for_each_match(std::string_view text, const TextFacts& facts, Groups want_groups,
                           F&& f) const {
  walk(text, &facts, want_groups, MatchSink(f));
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
