#pragma once
// Regular expressions over RE2 (linear time), with the semantics the rules rely on:
// \d \D \s \S \w \W in their Unicode meaning, leftmost-first non-overlapping iteration in
// which an empty match right after the previous match is skipped, and "$" templates.
#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/result.hpp"

namespace hg::engine {

// Rewrites the Perl classes \d \D \s \S \w \W (inside and outside brackets) into their
// Unicode forms for RE2. Everything else passes through unchanged.
std::string translate_pattern(std::string_view pattern);

// One match: byte offsets into the searched text. groups[0] is the whole match; a group
// that did not take part has data() == nullptr.
struct Match {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<std::string_view> groups;
};

class Regex {
 public:
  // Compiles the pattern (inline flags only; Unicode classes). The error is the engine's text.
  static Result<std::shared_ptr<const Regex>> compile(std::string_view pattern);

  // Number of capture groups, group 0 not counted.
  int group_count() const { return re_->NumberOfCapturingGroups(); }
  // Index of a named group, or -1.
  int group_index(std::string_view name) const;

  // First match at or after `start`, looking at the whole text so that \b, ^ and (?m)^ see
  // the character before `start`. With want_groups false only groups[0] is filled.
  bool find_at(std::string_view text, std::size_t start, Match& m, bool want_groups) const;

  // Walks every match in iteration order, calling f(const Match&) for each; f returns false
  // to stop early.
  template <class F>
  void for_each_match(std::string_view text, bool want_groups, F&& f) const;

  // Number of matches the iteration yields.
  std::size_t count(std::string_view text) const;

  // Replaces every match by the expanded template. Returns the number of replacements; when
  // it is 0, `out` is left untouched (no copy is made).
  std::size_t replace_all(std::string_view text, std::string_view templ, std::string& out) const;

  // Replaces every match by `literal`, inserted unchanged. Same return contract.
  std::size_t replace_all_literal(std::string_view text, std::string_view literal,
                                  std::string& out) const;

  // Replaces only the first match by `literal`; returns whether there was one.
  bool replace_first_literal(std::string_view text, std::string_view literal,
                             std::string& out) const;

  // Appends the template expanded for `m` (which must carry its groups) to `out`.
  void expand(const Match& m, std::string_view templ, std::string& out) const;

  const RE2& re2() const { return *re_; }

 private:
  explicit Regex(std::unique_ptr<RE2> re);
  std::unique_ptr<RE2> re_;
};

// Byte length of the UTF-8 sequence that starts at text[i] (1 for a stray byte).
std::size_t utf8_step(std::string_view text, std::size_t i);

template <class F>
void Regex::for_each_match(std::string_view text, bool want_groups, F&& f) const {
  Match m;
  std::size_t pos = 0;
  bool have_last = false;
  std::size_t last_end = 0;
  while (pos <= text.size()) {
    if (!find_at(text, pos, m, want_groups)) return;
    if (m.begin == m.end && have_last && m.end == last_end) {
      // An empty match directly after the previous one is skipped; step one code point.
      if (m.end >= text.size()) return;
      pos = m.end + utf8_step(text, m.end);
      continue;
    }
    have_last = true;
    last_end = m.end;
    if (!f(static_cast<const Match&>(m))) return;
    pos = m.end;
    if (m.begin == m.end) {
      if (pos >= text.size()) return;
      pos += utf8_step(text, pos);
    }
  }
}

}  // namespace hg::engine
