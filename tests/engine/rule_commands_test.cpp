#include "engine/rule_commands.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine/default_rules.hpp"
#include "engine/redact.hpp"
#include "engine/rules_state.hpp"

namespace hg::engine {
namespace {

std::string info() {
  auto r = rule_info();
  return r.ok() ? r.value().dump() : "error: " + r.error();
}

std::string listing() {
  auto r = list_rules();
  return r.ok() ? r.value().dump() : "error: " + r.error();
}

TEST(RuleCommands, BuiltInSetBeforeAnyChange) {
  EXPECT_EQ(info(), R"({"custom":0,"total":31})");
  auto list = list_rules();
  ASSERT_TRUE(list.ok());
  const auto& rules = list.value()["rules"];
  ASSERT_EQ(rules.size(), 31u);
  EXPECT_EQ(rules[0].dump(), R"({"name":"github_token","priority":10,"source":"built-in"})");
  EXPECT_EQ(rules[10]["name"], "auth_bearer_header");
  for (const auto& r : rules) EXPECT_EQ(r["source"], "built-in");
}

TEST(RuleCommands, SetRulesReplacesCompilesAndCounts) {
  testing::internal::CaptureStderr();
  ASSERT_TRUE(
      set_rules(
          RulesPayload{{Rule{"late", "z", "<Z>", false, 0}, Rule{"bad", "(", "x", true, 1},
                        Rule{"early", "a", "<A>", false, 7}, Rule{"tie", "b", "<B>", false, 50}}})
          .ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[rules] compile failed: name='bad' error='missing ): (?i)(' pattern=\n(?i)(\n");
  EXPECT_EQ(info(), R"({"custom":3,"total":3})");
  EXPECT_EQ(listing(), R"({"rules":[{"name":"early","priority":7,"source":"built-in"},)"
                       R"({"name":"late","priority":50,"source":"built-in"},)"
                       R"({"name":"tie","priority":50,"source":"built-in"}]})");
}

TEST(RuleCommands, EmptyAndAllFailingPayloadsLeaveAnEmptySet) {
  testing::internal::CaptureStderr();
  ASSERT_TRUE(set_rules(RulesPayload{{Rule{"bad", "[", "x", false, 0}}}).ok());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(info(), R"({"custom":0,"total":0})");
  EXPECT_EQ(listing(), R"({"rules":[]})");
  ASSERT_TRUE(set_rules(RulesPayload{}).ok());
  EXPECT_EQ(info(), R"({"custom":0,"total":0})");
}

// Rules that RE2 would accept but read otherwise than the rules' language are refused and
// reported, never installed blind: a quantifier after a flag group once left the secret in
// place, and \C cut a character in two.
TEST(RuleCommands, RulesTheLanguageRefusesAreReportedNotInstalled) {
  testing::internal::CaptureStderr();
  ASSERT_TRUE(set_rules(RulesPayload{{Rule{"pw", R"(password:(?i)?\s*\S+)", "<PW>", false, 0},
                                      Rule{"byte", R"(a\C)", "<B>", false, 0},
                                      Rule{"pw2", R"(password:?\s*\S+)", "<PW>", false, 0}}})
                  .ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[rules] compile failed: name='pw' error='repetition operator missing expression' "
            "pattern=\npassword:(?i)?\\s*\\S+\n"
            "[rules] compile failed: name='byte' error='unrecognized escape sequence' "
            "pattern=\na\\C\n");
  EXPECT_EQ(info(), R"({"custom":1,"total":1})");
  const auto result = redact_text("login password hunter2 a\xC3\xA9 b");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value().redacted, "login <PW> a\xC3\xA9 b");
  EXPECT_EQ(result.value().total, 1u);
}

// An empty match that RE2 places between the bytes of a character (\B does) is no match: a
// replacement there once cut the character in two.
TEST(RuleCommands, EmptyMatchesNeverSplitACharacter) {
  ASSERT_TRUE(set_rules(RulesPayload{{Rule{"gap", R"(\B)", "<B>", false, 0}}}).ok());
  const auto result = redact_text("S\xEF\xBF\xBD\xEF\xBF\xBD");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value().redacted, "S\xEF\xBF\xBD<B>\xEF\xBF\xBD<B>");
  EXPECT_EQ(result.value().total, 2u);
}

TEST(RuleCommands, SourceFollowsTheMergedNames) {
  { *CUSTOM_RULE_NAMES().write() = {"mine"}; }
  ASSERT_TRUE(
      set_rules(RulesPayload{{Rule{"mine", "a", "x", false, 1}, Rule{"mine", "b", "x", false, 1},
                              Rule{"other", "c", "x", false, 1}}})
          .ok());
  auto list = list_rules();
  ASSERT_TRUE(list.ok());
  const auto& rules = list.value()["rules"];
  EXPECT_EQ(rules[0]["source"], "custom");
  EXPECT_EQ(rules[1]["source"], "custom");
  EXPECT_EQ(rules[2]["source"], "built-in");
}

TEST(RuleCommands, UnusableRuleSetLock) {
  RULES().poison_for_test();
  EXPECT_EQ(set_rules(RulesPayload{{Rule{"x", "x", "y", false, 1}}}).error(),
            "failed to acquire rules lock");
  EXPECT_EQ(*RULES_META().read(), 0u);
  EXPECT_EQ((*RULES().read())->size(), 31u);
  EXPECT_EQ(info(), "error: rules lock");
  EXPECT_EQ(listing(), "error: rules lock");
}

TEST(RuleCommands, UnusableCountLock) {
  RULES_META().poison_for_test();
  ASSERT_TRUE(set_rules(RulesPayload{{Rule{"x", "x", "y", false, 1}}}).ok());
  EXPECT_EQ((*RULES().read())->size(), 1u);  // replaced, count left alone
  EXPECT_EQ(info(), "error: rules meta lock");
  EXPECT_EQ(listing(), R"({"rules":[{"name":"x","priority":1,"source":"built-in"}]})");
}

TEST(RuleCommands, UnusableNameSetLock) {
  CUSTOM_RULE_NAMES().poison_for_test();
  EXPECT_EQ(listing(), "error: rules meta lock");
  EXPECT_EQ(info(), R"({"custom":0,"total":31})");
}

TEST(RuleCommands, WriterThatThrowsLeavesTheLockUnusable) {
  Guarded<int> value(1);
  try {
    auto w = value.write();
    *w = 2;
    throw std::runtime_error("fault while writing");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(value.read().poisoned());
  Guarded<int> fine(1);
  { *fine.write() = 2; }
  EXPECT_FALSE(fine.read().poisoned());
}

}  // namespace
}  // namespace hg::engine
