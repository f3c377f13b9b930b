#include "engine/regex.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>

#include "base/utf8.hpp"
#include "engine/regex_plan.hpp"
#include "engine/regex_searcher.hpp"
#include "engine/regex_syntax.hpp"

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

using detail::RegexPlan;
using detail::Searcher;

Result<std::string> translate_pattern(std::string_view p) {
  return detail::translate(p, detail::PerlClasses::kUnicode);
}

Regex::Regex(std::unique_ptr<RE2> re, std::unique_ptr<RE2> ascii,
             std::unique_ptr<const RegexPlan> plan)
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
  auto plan = kept ? detail::make_plan(kept.value()) : std::make_unique<const RegexPlan>();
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
  Searcher searcher(*re_, ascii_.get(), *plan_, text, nullptr);
  while (searcher.find(start, m, want_groups)) {
    if (m.begin != m.end || !inside_character(text, m.begin)) return true;
    start = next_boundary(text, m.begin);  // see walk()
  }
  return false;
}

bool Regex::may_match(const TextFacts& facts) const {
  if (!facts.known()) return true;
  const RegexPlan& plan = *plan_;
  if (facts.size() < plan.min_len) return false;
  for (const RegexPlan::Need& need : plan.needs) {
    std::uint64_t have = need.high ? facts.count(128) : 0;
    for (unsigned char c : need.bytes) have += facts.count(c);
    if (have < need.n) return false;
  }
  if (plan.mode != RegexPlan::Mode::kPrefix) return true;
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

void Regex::walk(std::string_view text, const TextFacts* facts, Groups want_groups,
                 MatchSink sink) const {
  if (facts != nullptr && !facts->known()) facts = nullptr;
  if (facts != nullptr && !may_match(*facts)) return;
  Searcher searcher(*re_, ascii_.get(), *plan_, text, facts);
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
    if (!sink(m)) return;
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
