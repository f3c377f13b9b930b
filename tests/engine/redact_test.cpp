#include "engine/redact.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/utf8.hpp"
#include "engine/default_rules.hpp"
#include "engine/rule_commands.hpp"
#include "engine/rules_state.hpp"

namespace hg::engine {
namespace {

struct Case {
  const char* input;
  const char* expected;
  std::uint32_t total;
};

RedactResult redact(std::string_view text) {
  auto r = redact_text(text);
  EXPECT_TRUE(r.ok());
  return r.ok() ? r.value() : RedactResult{};
}

void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const auto r = redact(c.input);
    EXPECT_EQ(r.redacted, c.expected) << "input: " << c.input;
    EXPECT_EQ(r.total, c.total) << "input: " << c.input;
  }
}

TEST(Redact, NormalisationAndZeroWidthRemoval) {
  check({
      {"", "", 0},
      {"pass\xE2\x80\x8Bw\xE2\x80\x8C"
       "o\xE2\x80\x8Dr\xEF\xBB\xBF"
       "d",
       "password", 0},
      // Full-width letters, digits and commas become ASCII before any test.
      {"\xEF\xBD\x85\xEF\xBD\x8D\xEF\xBD\x81\xEF\xBD\x89\xEF\xBD\x8C\xEF\xBC\x8C"
       "\xEF\xBD\x90\xEF\xBD\x88\xEF\xBD\x8F\xEF\xBD\x8E\xEF\xBD\x85\nfoo,bar",
       "email,phone\n<EMAIL>,<PHONE>", 2},
      {"card \xEF\xBC\x94\xEF\xBC\x91\xEF\xBC\x91\xEF\xBC\x91 1111 1111 1111", "card <CC>", 1},
      // Already normalised non-ASCII text passes unchanged.
      {"Gr\xC3\xBC\xC3\x9F"
       "e \xE4\xB8\x96\xE7\x95\x8C",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE4\xB8\x96\xE7\x95\x8C",
       0},
  });
}

TEST(Redact, CsvColumns) {
  check({
      // A byte-order mark before the header does not hide it.
      {"\xEF\xBB\xBF"
       "email,id\nx@y.com,1\n",
       "email,id\n<EMAIL>,1", 1},
      // No comma on the first line: never a table, even if later lines have commas.
      {"email\na,b\n", "email\na,b\n", 0},
      // Commas but no recognised column: line ends stay as they were.
      {"id,value\r\n1,2\r\n", "id,value\r\n1,2\r\n", 0},
      // Cells are trimmed and ASCII-lower-cased; "e-mail" is no header name.
      {"Name , E-Mail,phone\r\nAnn,a,b\r\nBob,c,d\r\n",
       "Name , E-Mail,phone\n<SECRET>,a,<PHONE>\n<SECRET>,c,<PHONE>", 4},
      // The rightmost column of a category wins.
      {"name,full_name\nx,y", "name,full_name\nx,<SECRET>", 1},
      // Short lines skip what they lack, long lines keep their extra cells.
      {"a,b,email\n1\n1,2,z,extra", "a,b,email\n1\n1,2,<EMAIL>,extra", 1},
      // Blank and white-space lines stay and count nothing.
      {"email,x\n\n  \t\nq,1", "email,x\n\n  \t\n<EMAIL>,1", 1},
      // Quoting on the way back out.
      {"email,note\n\"a@b.c\",\"x, y\"\n\"q\",\"plain\"\n\"z\",\"say \"\"hi\"\"\"",
       "email,note\n<EMAIL>,\"x, y\"\n<EMAIL>,plain\n<EMAIL>,\"say \"\"hi\"\"\"", 3},
      // A quoted stretch never spans lines: the line feed ends it and the rest is a new line.
      {"email,note\n\"a,\"b\nc\",d", "email,note\n<EMAIL>\n<EMAIL>", 2},
      // A single header-like log line loses its line feed and counts nothing.
      {"email,phone\r\n", "email,phone", 0},
      {"cc_number,iban,credit_card\n1,2,3", "cc_number,iban,credit_card\n1,<IBAN>,<CC>", 2},
      // Quotes inside a header cell are dropped before it is compared.
      {"\"na\"me,x\nJoe,1", "\"na\"me,x\n<SECRET>,1", 1},
      {"NAME,x\nJoe,1", "NAME,x\n<SECRET>,1", 1},
  });
}

TEST(Redact, SplitCsvLine) {
  using V = std::vector<std::string>;
  EXPECT_EQ(split_csv_line(""), V{""});
  EXPECT_EQ(split_csv_line("a,"), (V{"a", ""}));
  EXPECT_EQ(split_csv_line(" a , b "), (V{" a ", " b "}));
  EXPECT_EQ(split_csv_line("ab\"c,d\"e,f"), (V{"abc,de", "f"}));
  EXPECT_EQ(split_csv_line("\"x\"\"y\""), V{"x\"y"});
  EXPECT_EQ(split_csv_line("\"unclosed,rest\r"), V{"unclosed,rest\r"});
  EXPECT_EQ(split_csv_line("\"a\"b,c"), (V{"ab", "c"}));
}

TEST(Redact, WholePipelineOnTypicalSnippets) {
  check({
      {"nothing to see here\n", "nothing to see here\n", 0},
      {"user john.doe@example.com logged in from 10.1.2.3", "<EMAIL> logged in from <IPV4>", 2},
      {"GITHUB_TOKEN=ghp_1234567890abcdefghijABCDEFGHIJ123456\n", "GITHUB_TOKEN=<SECRET>\n", 1},
      {"curl -H 'Authorization: Bearer abc.def.ghi' https://api.example.com",
       "curl -H 'Authorization:<SECRET> abc.def.ghi' https://api.example.com", 3},
  });
}

// Reported texts (read as UTF-8 with replacement) on which one process found the address and
// another did not, depending on what it had redacted before.
const std::string kHistoryTexts[] = {
    "aa\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
    "aa\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
    "\xEF\xBF\xBD\xEF\xBF\xBD"
    "aaaaaaaaaaaaaaaaa\"aaaaaa\xEF\xBF\xBD\xEF\xBF\xBD"
    "a\xEF\xBF\xBD"
    "aaa Stra\xC3\x9F"
    "e:aa",
    sanitize_utf8(std::string_view("Na\x93\x9a\xdfNa\x93\x9a\x93\x9a\xdf\xd3,p\x93{\"\xdf\xd3,p"
                                   "\x93\x0e"
                                   "api_key\x0e\0\0\0\0\0\0\0\"def\",[\"name\":\xd9\xdd"
                                   "x\xff\"}  Stra\xC3\x9F"
                                   "e: B{",
                                   72)),
};

TEST(Redact, SameAnswerWhateverWasRedactedBefore) {
  // Each test runs in a process of its own: the first call here is a process's first.
  std::vector<RedactResult> fresh;
  for (const std::string& text : kHistoryTexts) {
    // A thread of its own starts without any per-thread state.
    std::thread([&] { fresh.push_back(redact(text)); }).join();
    EXPECT_EQ(fresh.back().total, 1u) << text;
    EXPECT_NE(fresh.back().redacted.find("<ADDRESS>"), std::string::npos) << text;
  }
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < std::size(kHistoryTexts); ++i) {
      const RedactResult again = redact(kHistoryTexts[i]);
      EXPECT_EQ(again.redacted, fresh[i].redacted) << "round " << round << ", text " << i;
      EXPECT_EQ(again.total, fresh[i].total) << "round " << round << ", text " << i;
    }
  }
}

class RedactWithRules : public testing::Test {
 protected:
  void TearDown() override { ASSERT_TRUE(set_rules(RulesPayload{default_rules()}).ok()); }
};

TEST_F(RedactWithRules, EachMatchCountsAndRulesSeeEarlierOutput) {
  ASSERT_TRUE(set_rules(RulesPayload{{Rule{"cat", "cat", "dog", false, 1},
                                      Rule{"dog", "dog", "$0!", false, 2},
                                      Rule{"none", "zebra", "x", false, 3}}})
                  .ok());
  check({{"cat and cat", "dog! and dog!", 4}, {"no match", "no match", 0}});
}

TEST_F(RedactWithRules, LaterRulesSeeCharactersThatEarlierRulesPutIn) {
  // The first rule turns ASCII text into non-ASCII and the second into ASCII again; the
  // Perl classes of the rules after each must take the text as it now is.
  ASSERT_TRUE(set_rules(RulesPayload{{Rule{"accent", "x", "\xC3\xA9", false, 1},
                                      Rule{"words", R"(\w+)", "[$0]", false, 2},
                                      Rule{"plain", "\xC3\xA9", "e", false, 3},
                                      Rule{"spaces", R"(\s)", "_", false, 4}}})
                  .ok());
  check({{"ax b", "[ae]_[b]", 5}, {"b\xC2\xA0\xC3\xA9", "[b]_[e]", 4}});
}

// \w takes every Alphabetic character: U+3007 is a letter number that normalisation keeps.
TEST_F(RedactWithRules, WordClassTakesAlphabeticCharactersOutsideTheLetters) {
  ASSERT_TRUE(set_rules(RulesPayload{{Rule{"id", R"(id:\w+)", "<ID>", false, 0}}}).ok());
  check(
      {{"id:\xE3\x80\x87\xE3\x80\x87"
        "7x",
        "<ID>", 1}});
}

// A rule as deep as the language allows, whose replacement names one group: RE2 is asked for
// that group alone (a deep rule once took seconds on a hundred bytes).
TEST_F(RedactWithRules, DeepRuleReplacesWithTheGroupItNames) {
  std::string deep;
  for (int k = 0; k < 250; ++k) deep += '(';
  deep += 'a';
  deep.append(250, ')');
  ASSERT_TRUE(set_rules(RulesPayload{{Rule{"deep", deep, "<$1>", false, 0}}}).ok());
  std::string expected;
  for (int k = 0; k < 100; ++k) expected += "<a>";
  check({{std::string(100, 'a').c_str(), expected.c_str(), 100}});
}

TEST_F(RedactWithRules, ARuleOfPlainWordsFindsOneThatEndsAShortText) {
  // The search starts only where one of the words stands; the former literal matcher missed a
  // word that ends a text of 17 to 32 bytes.
  ASSERT_TRUE(set_rules(RulesPayload{{Rule{"words", "Th|hT_h|e_kao_kTTT", "<W>", false, 1}}}).ok());
  check({{"the path to the file is pTh", "the path to the file is p<W>", 1}});
}

TEST_F(RedactWithRules, EmptyRuleSetStillRunsCsvAndKeyValues) {
  ASSERT_TRUE(set_rules(RulesPayload{}).ok());
  check({{"password: hunter2 me@x.org", "password:<SECRET> me@x.org", 1},
         {"email,x\nme@x.org,1", "email,x\n<EMAIL>,1", 1}});
}

TEST(Redact, UnusableRuleLockIsReportedNotFatal) {
  RULES().poison_for_test();
  auto r = redact_text("anything");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "rules poisoned");
}

TEST(Redact, JsonFormKeepsRedactedBeforeTotal) {
  EXPECT_EQ(to_json(RedactResult{"a\"b\n\x01", 3}).dump(),
            R"({"redacted":"a\"b\n\u0001","total":3})");
}

}  // namespace
}  // namespace hg::engine
