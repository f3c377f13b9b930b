#include "engine/regex.hpp"

#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cstdio>

namespace hg::engine {
namespace {

// A pattern is first compiled under the engine's default budget, so that one from outside
// which explodes in size is refused quickly ("pattern too large") instead of taking seconds
// and hundreds of megabytes. An accepted pattern is then compiled again with a budget large
// enough that the lazy DFA keeps its state cache on multi-megabyte texts instead of falling
// back to the much slower NFA.
constexpr int64_t kCompileBudget = 8 << 20;
constexpr int64_t kMatchBudget = 64 << 20;

// Unicode White_Space as class items.
constexpr std::string_view kSpaceItems =
    "\\x{9}-\\x{D}\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
    "\\x{202F}\\x{205F}\\x{3000}";
// Its complement, for \S inside brackets, where a negated set cannot be nested.
constexpr std::string_view kNonSpaceItems =
    "\\x{0}-\\x{8}\\x{E}-\\x{1F}\\x{21}-\\x{84}\\x{86}-\\x{9F}\\x{A1}-\\x{167F}"
    "\\x{1681}-\\x{1FFF}\\x{200B}-\\x{2027}\\x{202A}-\\x{202E}\\x{2030}-\\x{205E}"
    "\\x{2060}-\\x{2FFF}\\x{3001}-\\x{10FFFF}";
// Word characters: letters, marks, decimal digits, connector punctuation, joiners.
constexpr std::string_view kWordItems = "\\p{L}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}";

void append_hex_item(std::string& out, UChar32 c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
  out += buf;
}

// The complement of the word class as explicit ranges, for \W inside brackets.
const std::string& non_word_items() {
  static const std::string items = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet set(icu::UnicodeString(u"[^\\p{L}\\p{M}\\p{Nd}\\p{Pc}\\u200C\\u200D]"),
                        status);
    std::string out;
    if (U_FAILURE(status)) return std::string(kNonSpaceItems);  // unreachable: fixed pattern
    for (int32_t i = 0; i < set.getRangeCount(); ++i) {
      append_hex_item(out, set.getRangeStart(i));
      if (set.getRangeEnd(i) != set.getRangeStart(i)) {
        out += '-';
        append_hex_item(out, set.getRangeEnd(i));
      }
    }
    return out;
  }();
  return items;
}

void append_class(std::string& out, char c, bool in_class) {
  switch (c) {
    case 'd':
      out += "\\p{Nd}";
      return;
    case 'D':
      out += "\\P{Nd}";
      return;
    case 's':
      if (!in_class) out += '[';
      out += kSpaceItems;
      if (!in_class) out += ']';
      return;
    case 'S':
      if (in_class) {
        out += kNonSpaceItems;
      } else {
        out += "[^";
        out += kSpaceItems;
        out += ']';
      }
      return;
    case 'w':
      if (!in_class) out += '[';
      out += kWordItems;
      if (!in_class) out += ']';
      return;
    case 'W':
      if (in_class) {
        out += non_word_items();
      } else {
        out += "[^";
        out += kWordItems;
        out += ']';
      }
      return;
  }
}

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

std::string translate_pattern(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 16);
  bool in_class = false;
  std::size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      const char n = p[i + 1];
      if (n == 'd' || n == 'D' || n == 's' || n == 'S' || n == 'w' || n == 'W') {
        append_class(out, n, in_class);
        i += 2;
        continue;
      }
      if (n == 'Q' && !in_class) {  // literal text up to \E
        const std::size_t e = p.find("\\E", i + 2);
        const std::size_t stop = e == std::string_view::npos ? p.size() : e + 2;
        out.append(p.substr(i, stop - i));
        i = stop;
        continue;
      }
      out += c;
      out += n;
      i += 2;
      continue;
    }
    if (!in_class && c == '[') {
      in_class = true;
      out += c;
      ++i;
      if (i < p.size() && p[i] == '^') out += p[i++];
      if (i < p.size() && p[i] == ']') out += p[i++];  // a leading ] is literal
      continue;
    }
    if (in_class && c == '[' && i + 1 < p.size() && p[i + 1] == ':') {
      const std::size_t e = p.find(":]", i + 2);
      if (e != std::string_view::npos) {
        out.append(p.substr(i, e + 2 - i));
        i = e + 2;
        continue;
      }
    }
    if (in_class && c == ']') in_class = false;
    out += c;
    ++i;
  }
  return out;
}

std::size_t utf8_step(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  std::size_t n = 1;
  if (b >= 0xF0 && b < 0xF8) {
    n = 4;
  } else if (b >= 0xE0) {
    n = b < 0xF0 ? 3 : 1;
  } else if (b >= 0xC0) {
    n = 2;
  }
  if (i + n > text.size()) return 1;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

Regex::Regex(std::unique_ptr<RE2> re) : re_(std::move(re)) {}

Result<std::shared_ptr<const Regex>> Regex::compile(std::string_view pattern) {
  RE2::Options opts;
  opts.set_log_errors(false);
  opts.set_max_mem(kCompileBudget);
  const std::string translated = translate_pattern(pattern);
  const re2::StringPiece source(translated.data(), translated.size());
  auto re = std::make_unique<RE2>(source, opts);
  if (!re->ok()) return make_error(re->error());
  opts.set_max_mem(kMatchBudget);
  auto roomy = std::make_unique<RE2>(source, opts);
  if (roomy->ok()) re = std::move(roomy);
  return std::shared_ptr<const Regex>(new Regex(std::move(re)));
}

int Regex::group_index(std::string_view name) const {
  const auto& names = re_->NamedCapturingGroups();
  auto it = names.find(std::string(name));
  return it == names.end() ? -1 : it->second;
}

bool Regex::find_at(std::string_view text, std::size_t start, Match& m, bool want_groups) const {
  if (start > text.size()) return false;
  const int n = want_groups ? 1 + re_->NumberOfCapturingGroups() : 1;
  // Most expressions have a handful of groups; avoid a heap allocation per search for them.
  re2::StringPiece small[8];
  std::vector<re2::StringPiece> large;
  re2::StringPiece* sub = small;
  if (n > 8) {
    large.resize(n);
    sub = large.data();
  }
  // The whole text is passed with a start offset so that \b and ^ see what precedes it.
  if (!re_->Match(re2::StringPiece(text.data(), text.size()), start, text.size(), RE2::UNANCHORED,
                  sub, n)) {
    return false;
  }
  m.begin = static_cast<std::size_t>(sub[0].data() - text.data());
  m.end = m.begin + sub[0].size();
  m.groups.resize(n);
  for (int k = 0; k < n; ++k) m.groups[k] = std::string_view(sub[k].data(), sub[k].size());
  return true;
}

std::size_t Regex::count(std::string_view text) const {
  std::size_t n = 0;
  for_each_match(text, false, [&](const Match&) {
    ++n;
    return true;
  });
  return n;
}

void Regex::expand(const Match& m, std::string_view t, std::string& out) const {
  auto append_group = [&](std::string_view ref, bool braced) {
    int index = -1;
    std::size_t idx = 0;
    std::uint32_t idx32 = 0;
    if (braced ? parse_number(ref, idx32) : parse_number(ref, idx)) {
      const std::size_t k = braced ? idx32 : idx;
      if (k < m.groups.size()) index = static_cast<int>(k);
    } else {
      index = group_index(ref);
    }
    if (index >= 0 && static_cast<std::size_t>(index) < m.groups.size() &&
        m.groups[index].data() != nullptr) {
      out.append(m.groups[index]);
    }
  };
  while (!t.empty()) {
    const std::size_t d = t.find('$');
    if (d == std::string_view::npos) break;
    out.append(t.substr(0, d));
    t.remove_prefix(d);
    if (t.size() >= 2 && t[1] == '$') {
      out += '$';
      t.remove_prefix(2);
      continue;
    }
    if (t.size() >= 2 && t[1] == '{') {
      const std::size_t close = t.find('}', 2);
      if (close != std::string_view::npos) {
        append_group(t.substr(2, close - 2), true);
        t.remove_prefix(close + 1);
        continue;
      }
    } else {
      std::size_t e = 1;
      while (e < t.size() && is_cap_letter(t[e])) ++e;
      if (e > 1) {
        append_group(t.substr(1, e - 1), false);
        t.remove_prefix(e);
        continue;
      }
    }
    out += '$';  // nothing that names a group follows: literal
    t.remove_prefix(1);
  }
  out.append(t);
}

namespace {

// Shared walk of replace_all and replace_all_literal: copies the gaps, lets `emit` write each
// replacement, and touches `out` only once there is a first match.
template <class Emit>
std::size_t replace_walk(const Regex& re, std::string_view text, bool want_groups,
                         std::string& out, Emit&& emit) {
  std::size_t n = 0;
  std::size_t last = 0;
  re.for_each_match(text, want_groups, [&](const Match& m) {
    if (n == 0) {
      out.clear();
      out.reserve(text.size() + text.size() / 8);
    }
    out.append(text.substr(last, m.begin - last));
    emit(m);
    last = m.end;
    ++n;
    return true;
  });
  if (n > 0) out.append(text.substr(last));
  return n;
}

}  // namespace

std::size_t Regex::replace_all(std::string_view text, std::string_view templ,
                               std::string& out) const {
  if (templ.find('$') == std::string_view::npos) return replace_all_literal(text, templ, out);
  return replace_walk(*this, text, true, out, [&](const Match& m) { expand(m, templ, out); });
}

std::size_t Regex::replace_all_literal(std::string_view text, std::string_view literal,
                                       std::string& out) const {
  return replace_walk(*this, text, false, out, [&](const Match&) { out.append(literal); });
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
