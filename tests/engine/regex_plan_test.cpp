// What the search analysis makes of a pattern: how the search is narrowed, which literals every
// match begins with, and how short a match can be. The narrowing is checked for exactness
// against plain RE2 elsewhere (regex_test.cpp, the fuzzers); these cases check that it is there
// at all, so that an analysis that quietly falls back to plain search fails here.
#include "engine/regex_plan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/regex_syntax.hpp"

namespace hg::engine::detail {
namespace {

using Mode = RegexPlan::Mode;

struct PlanCase {
  const char* pattern;
  Mode mode;
  std::vector<Lit> lits;  // bit i of ci: byte i is a lower-case letter taken in either case
  std::uint32_t min_len;  // in characters, each counted as one byte
  std::uint32_t need;     // kCount: seed bytes every match holds
};

// The plan as Regex::compile makes it: the analysis reads the Perl classes as they stand.
std::unique_ptr<const RegexPlan> plan_of(const char* pattern) {
  auto kept = translate(pattern, PerlClasses::kKept);
  EXPECT_TRUE(kept.ok()) << pattern;
  return kept.ok() ? make_plan(kept.value()) : nullptr;
}

TEST(RegexPlan, EachPatternGetsTheNarrowingItAllows) {
  const std::vector<PlanCase> cases = {
      // Every match begins with one of a few literals: search only from where they stand.
      {"ghp_[A-Za-z0-9]{36}", Mode::kPrefix, {{"ghp_", 0}}, 40, 0},
      {"sk_(live|test)_[0-9a-zA-Z]{24}", Mode::kPrefix, {{"sk_live_", 0}, {"sk_test_", 0}}, 32, 0},
      {R"(https?://[^\s/]+)", Mode::kPrefix, {{"http://", 0}, {"https://", 0}}, 8, 0},
      {"(?:ab|cd)ef", Mode::kPrefix, {{"abef", 0}, {"cdef", 0}}, 4, 0},
      {"fo{2,3}", Mode::kPrefix, {{"foo", 0}}, 3, 0},
      {"a{2}b{3}", Mode::kPrefix, {{"aabbb", 0}}, 5, 0},
      {R"(\x41B)", Mode::kPrefix, {{"AB", 0}}, 2, 0},
      // A repetition ends the literal; what follows it is not part of every match's start.
      {"ab+c", Mode::kPrefix, {{"ab", 0}}, 3, 0},
      {R"(\bCH\d{2}[ \d]{15,}\b)", Mode::kPrefix, {{"CH", 0}}, 19, 0},
      // Literals are cut at sixteen bytes.
      {"-----BEGIN RSA PRIVATE KEY-----", Mode::kPrefix, {{"-----BEGIN RSA P", 0}}, 31, 0},
      // A small class multiplies out.
      {"[ab]{2}c", Mode::kPrefix, {{"aac", 0}, {"abc", 0}, {"bac", 0}, {"bbc", 0}}, 3, 0},
      // Case-insensitive letters are marked; a literal that another begins is dropped, and a
      // non-ASCII character ends the literal it is in.
      {"(?i)token", Mode::kPrefix, {{"token", 0x1F}}, 5, 0},
      {"Ab(?i:cd)", Mode::kPrefix, {{"Abcd", 0xC}}, 4, 0},
      {"(?i)\\b(address|addr|street|strasse|stra\xC3\x9F"
       "e)\\s*[:=]\\s*[^\\r\\n]+",
       Mode::kPrefix,
       {{"addr", 0xF}, {"street", 0x3F}, {"stra", 0xF}},
       6,
       0},
      // No literal: search only runs that hold enough of the rarest bytes.
      {R"(\b(?:\d[ -]?){13,19}\b)", Mode::kCount, {}, 13, 13},
      {R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)", Mode::kCount, {}, 7, 3},
      {"[a-z]+@[a-z]+\\.com", Mode::kCount, {}, 7, 1},
      {"[A-Za-z0-9+/=]{40}", Mode::kCount, {}, 40, 40},
      {"\\d+", Mode::kCount, {}, 1, 1},
      {"\xC3\xBC"
       "n\xC3\xAF",
       Mode::kCount,
       {},
       3,
       2},
      // Nothing to narrow on: a match may be empty, may be any character, or may begin with
      // an unlimited choice.
      {"a*", Mode::kPlain, {}, 0, 0},
      {"x?", Mode::kPlain, {}, 0, 0},
      {"a|", Mode::kPlain, {}, 0, 0},
      {".", Mode::kPlain, {}, 1, 1},
      {"(?s).+", Mode::kPlain, {}, 1, 1},
      {"abc|\\d", Mode::kPlain, {}, 1, 0},
  };
  for (const PlanCase& c : cases) {
    const auto plan = plan_of(c.pattern);
    ASSERT_NE(plan, nullptr) << c.pattern;
    EXPECT_EQ(plan->mode, c.mode) << c.pattern;
    EXPECT_EQ(plan->lits, c.lits) << c.pattern;
    EXPECT_EQ(plan->min_len, c.min_len) << c.pattern;
    EXPECT_EQ(plan->need, c.need) << c.pattern;
    EXPECT_EQ(plan->scan != nullptr, c.mode == Mode::kPrefix) << c.pattern;
  }
}

}  // namespace
}  // namespace hg::engine::detail
