#pragma once
// The match iteration as plain RE2 gives it, for checking the engine's narrowed search against:
// an unanchored search over the whole text from each resume point, an empty match right after
// the previous match skipped, no match between the bytes of one character. Each match is its
// groups ("<none>" for one that did not take part) followed by its start offset.
#include <re2/re2.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "engine/regex.hpp"

namespace hg::test_support {

using Matches = std::vector<std::vector<std::string>>;

inline Matches reference_matches(const engine::Regex& r, std::string_view text) {
  Matches out;
  const int n = 1 + r.group_count();
  std::vector<re2::StringPiece> sub(static_cast<std::size_t>(n));
  const re2::StringPiece whole(text.data(), text.size());
  std::size_t pos = 0;
  bool have_last = false;
  std::size_t last_end = 0;
  while (pos <= text.size()) {
    if (!r.re2().Match(whole, pos, text.size(), RE2::UNANCHORED, sub.data(), n)) break;
    const auto begin = static_cast<std::size_t>(sub[0].data() - text.data());
    const std::size_t end = begin + sub[0].size();
    if (begin == end && begin < text.size() &&
        (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) {
      pos = begin + 1;  // between the bytes of a character: not a place for a match
      continue;
    }
    if (begin == end && have_last && end == last_end) {
      if (end >= text.size()) break;
      pos = end + scan_utf8(text, end).length;
      continue;
    }
    std::vector<std::string> groups;
    for (const auto& g : sub) {
      groups.push_back(g.data() == nullptr ? "<none>" : std::string(g.data(), g.size()));
    }
    groups.push_back(std::to_string(begin));
    out.push_back(std::move(groups));
    have_last = true;
    last_end = end;
    pos = end;
    if (begin == end) {
      if (pos >= text.size()) break;
      pos += scan_utf8(text, pos).length;
    }
  }
  return out;
}

// The engine's own (narrowed) iteration in the same shape, with or without the text's facts.
inline Matches engine_matches(const engine::Regex& r, std::string_view text,
                              const engine::TextFacts* facts) {
  Matches out;
  auto collect = [&](const engine::Match& m) {
    std::vector<std::string> groups;
    for (auto g : m.groups) groups.push_back(g.data() == nullptr ? "<none>" : std::string(g));
    groups.push_back(std::to_string(m.begin));
    out.push_back(std::move(groups));
    return true;
  };
  if (facts != nullptr) {
    r.for_each_match(text, *facts, true, collect);
  } else {
    r.for_each_match(text, true, collect);
  }
  return out;
}

}  // namespace hg::test_support
