#include "engine/regex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hg::engine {
namespace {

std::shared_ptr<const Regex> re(const std::string& pattern) {
  auto r = Regex::compile(pattern);
  EXPECT_TRUE(r.ok()) << pattern << ": " << (r.ok() ? "" : r.error());
  return r.ok() ? r.value() : nullptr;
}

std::vector<std::string> matches(const std::string& pattern, const std::string& text) {
  std::vector<std::string> out;
  re(pattern)->for_each_match(text, false, [&](const Match& m) {
    out.emplace_back(text.substr(m.begin, m.end - m.begin));
    return true;
  });
  return out;
}

struct ClassCase {
  const char* pattern;
  const char* text;
  bool matches;
};

TEST(Regex, PerlClassesHaveTheirUnicodeMeaning) {
  const ClassCase cases[] = {
      {R"(^\d$)", "\xD9\xA3", true},          // ARABIC-INDIC DIGIT THREE
      {R"(^\d$)", "\xEF\xBC\x91", true},      // FULLWIDTH DIGIT ONE
      {R"(^\d$)", "\xC2\xB2", false},         // SUPERSCRIPT TWO is not a decimal digit
      {R"(^\D$)", "\xD9\xA3", false},
      {R"(^\s$)", "\xC2\xA0", true},          // NO-BREAK SPACE
      {R"(^\s$)", "\xE3\x80\x80", true},      // IDEOGRAPHIC SPACE
      {R"(^\s$)", "\r", true},
      {R"(^\s$)", "\xE2\x80\x8B", false},     // ZERO WIDTH SPACE is not White_Space
      {R"(^\S$)", "\xC2\xA0", false},
      {R"(^\w$)", "\xC3\xA9", true},          // é
      {R"(^\w$)", "\xD0\xB6", true},          // Cyrillic zhe
      {R"(^\w$)", "\xE2\x80\x8D", true},      // ZERO WIDTH JOINER
      {R"(^\w$)", "\xE2\x80\xBF", true},      // UNDERTIE (connector punctuation)
      {R"(^\w$)", "-", false},
      {R"(^\W$)", "\xC3\xA9", false},
      {R"(^\W$)", "-", true},
      // Inside brackets, plain and negated.
      {R"(^[x\d]$)", "\xD9\xA3", true},
      {R"(^[^\d]$)", "\xD9\xA3", false},
      {R"(^[\D]$)", "7", false},
      {R"(^[\s:]$)", "\xE2\x80\xA8", true},   // LINE SEPARATOR
      {R"(^[^\s:]$)", "\xC2\xA0", false},
      {R"(^[\S]$)", "\xC2\xA0", false},
      {R"(^[\S]$)", "\xF0\x9F\x98\x80", true},  // emoji
      {R"(^[^\S]$)", "\xE3\x80\x80", true},
      {R"(^[\W]$)", "\xC3\xA9", false},
      {R"(^[\W]$)", "!", true},
      {R"(^[\w-]$)", "-", true},
      // Escapes that are not Perl classes stay as they were.
      {R"(^\\d$)", "\\d", true},
      {R"(^\Q\d\E$)", "\\d", true},
      {R"(^[[:alpha:]\d]$)", "q", true},
      {R"(^[]\d]$)", "]", true},
  };
  for (const auto& c : cases) {
    auto r = re(c.pattern);
    ASSERT_TRUE(r) << c.pattern;
    Match m;
    EXPECT_EQ(r->find_at(c.text, 0, m, false), c.matches) << c.pattern << " on " << c.text;
  }
}

TEST(Regex, IterationSkipsEmptyMatchRightAfterPreviousAndStepsWholeCodePoints) {
  EXPECT_EQ(matches("", "a\xC3\xA9"), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(matches("a*", "baaac"), (std::vector<std::string>{"", "aaa", ""}));
  EXPECT_EQ(matches("a|", "aa"), (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(re("")->count(""), 1u);
  std::string out;
  EXPECT_EQ(re("a*")->replace_all("baaac", "-", out), 3u);
  EXPECT_EQ(out, "-b-c-");
  EXPECT_EQ(re("")->replace_all("\xC3\xA9x", "|", out), 3u);
  EXPECT_EQ(out, "|\xC3\xA9|x|");
}

TEST(Regex, SearchesResumeInsideTheWholeText) {
  // \b, ^ and (?m)^ at a resume point must see the character before it.
  EXPECT_EQ(matches(R"(\bfoo)", "foofoo foo").size(), 2u);
  EXPECT_EQ(matches("^a", "aaa").size(), 1u);
  EXPECT_EQ(matches("(?m)^a", "aa\naa").size(), 2u);
  EXPECT_EQ(matches(R"(\d{2})", "12345").size(), 2u);
}

TEST(Regex, MultilineAnchorsSeeOnlyLineFeeds) {
  EXPECT_EQ(matches("(?m)x$", "x\r\nx\nx"), (std::vector<std::string>{"x", "x"}));
  EXPECT_EQ(matches("(?m)^.+$", "ab\r\ncd"), (std::vector<std::string>{"ab\r", "cd"}));
  EXPECT_EQ(matches("a$", "a\n").size(), 0u);  // $ without (?m) is the end of the text only
}

struct TemplateCase {
  const char* templ;
  const char* expected;
};

TEST(Regex, TemplateExpansion) {
  auto r = re(R"((?P<key>[a-z]+)(=)(?P<opt>!)?(?P<v>\d+))");
  const TemplateCase cases[] = {
      {"$1$2<SECRET>", "key=<SECRET>"},
      {"[$0]", "[key=12]"},
      {"${1}x", "keyx"},
      {"$1x", ""},              // "1x" is a name, and no such group exists
      {"$key:$v", "key:12"},
      {"${key}_${v}", "key_12"},
      {"$opt|", "|"},           // did not take part
      {"$9", ""},
      {"$$1", "$1"},
      {"cost $", "cost $"},
      {"$-", "$-"},
      {"${key", "${key"},        // no closing brace: literal dollar sign
      {"${}", ""},
      {"plain", "plain"},
      {"$1<PHONE>$4", "key<PHONE>12"},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_EQ(r->replace_all("key=12", c.templ, out), 1u) << c.templ;
    EXPECT_EQ(out, c.expected) << c.templ;
  }
}

TEST(Regex, LiteralReplacementKeepsDollarSigns) {
  std::string out;
  EXPECT_EQ(re("b")->replace_all_literal("abcb", "$1", out), 2u);
  EXPECT_EQ(out, "a$1c$1");
  EXPECT_TRUE(re("b")->replace_first_literal("abcb", "$0", out));
  EXPECT_EQ(out, "a$0cb");
}

TEST(Regex, NoMatchLeavesOutputUntouched) {
  std::string out = "unchanged";
  EXPECT_EQ(re("zzz")->replace_all("abc", "x", out), 0u);
  EXPECT_EQ(out, "unchanged");
}

TEST(Regex, CompileErrorsCarryTheEngineText) {
  auto bad = Regex::compile("(");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("missing )"), std::string::npos) << bad.error();
  // A pattern that would explode in size fails cleanly instead of exhausting memory.
  auto big = Regex::compile(R"((?:\w+\s*){500})");
  ASSERT_FALSE(big.ok());
  EXPECT_NE(big.error().find("too large"), std::string::npos) << big.error();
}

TEST(Regex, NamedGroupIndex) {
  auto r = re(R"((?P<k>a)(b)(?P<v>c))");
  EXPECT_EQ(r->group_index("k"), 1);
  EXPECT_EQ(r->group_index("v"), 3);
  EXPECT_EQ(r->group_index("x"), -1);
  EXPECT_EQ(r->group_count(), 3);
}

}  // namespace
}  // namespace hg::engine
