/*
 * Tests how a list of rules from the server is merged into the engine's global rule table. Small
 * helpers build server rules, copy built-in rules field by field, and read the engine back through
 * rule_info, list_rules and the RULES lock. Each test calls apply_server_rules and then checks the
 * custom count, the total, each rule's source label and the order of the table. A table of only
 * the built-in rules reads as {"custom":0,"total":31}.
 */
#include "sync/merge.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine/default_rules.hpp"
#include "engine/rule_commands.hpp"
#include "engine/rules_state.hpp"

namespace hg::sync {
namespace {

// Only id and pattern are set; every other field keeps the ServerRule default, which to_rule turns
// into the values checked in DefaultsAndFlags.
ServerRule server_rule(std::string id, std::string pattern) {
  ServerRule r;
  r.id = std::move(id);
  r.pattern = std::move(pattern);
  return r;
}

// Copies every field that to_rule reads, so the result is an exact repeat of the built-in. An
// unknown name records a non-fatal failure and returns an empty rule, so the test goes on and
// fails at its own checks.
ServerRule copy_of_builtin(const std::string& name) {
  for (const auto& b : engine::default_rules()) {
    if (b.name != name) continue;
    ServerRule r = server_rule(b.name, b.pattern);
    r.replacement = b.replacement;
    r.case_insensitive = b.case_insensitive;
    r.priority = b.priority;
    return r;
  }
  ADD_FAILURE() << name;
  return {};
}

std::string info() { return engine::rule_info().value().dump(); }

// Reads the "source" label from the listing, such as "built-in" or "custom", and returns "absent"
// when no listed rule has that name.
std::string source_of(const std::string& name) {
  const auto list = engine::list_rules();
  for (const auto& r : list.value()["rules"]) {
    if (r["name"] == name) return r["source"];
  }
  return "absent";
}

// Names in table order, read while holding the rule set's lock.
std::vector<std::string> names() {
  std::vector<std::string> out;
  for (const auto& r : **engine::RULES().read()) out.push_back(r.name);
  return out;
}

TEST(ToRule, DefaultsAndFlags) {
  ServerRule r = server_rule("x", "p");
  r.flags = "gi";
  // With only flags set, the defaults fill in: replacement "<SECRET>", priority 50, and the "i" in
  // "gi" makes the rule case-insensitive.
  EXPECT_EQ(to_rule(r), (engine::Rule{"x", "p", "<SECRET>", true, 50}));
  r.case_insensitive = false;  // an explicit flag wins over "flags"
  r.priority = 0;
  // An explicit empty replacement and a zero priority are kept as given; they are not swapped for
  // the defaults.
  r.replacement = "";
  EXPECT_EQ(to_rule(r), (engine::Rule{"x", "p", "", false, 0}));
  EXPECT_FALSE(to_rule(server_rule("y", "p")).case_insensitive);
}

TEST(ApplyServerRules, ExactRepeatOfABuiltInChangesNothing) {
  // A server rule identical to a built-in adds nothing and is not counted as custom.
  apply_server_rules({copy_of_builtin("email")});
  EXPECT_EQ(info(), R"({"custom":0,"total":31})");
  EXPECT_EQ(source_of("email"), "built-in");
}

TEST(ApplyServerRules, ReplacesInPlaceAppendsAndCountsNames) {
  ServerRule email = copy_of_builtin("email");
  email.priority = 5;  // differs only in priority
  // email replaces its built-in in place and both "extra" rules are appended, giving 31 + 2 = 33.
  // The custom count is 2 because it counts names, email and extra, not rules.
  apply_server_rules({email, server_rule("extra", "zz"), server_rule("extra", "yy")});
  EXPECT_EQ(info(), R"({"custom":2,"total":33})");
  EXPECT_EQ(source_of("email"), "custom");
  EXPECT_EQ(source_of("extra"), "custom");
  EXPECT_EQ(source_of("phone"), "built-in");
  const auto n = names();
  EXPECT_EQ(n.front(), "email");  // priority 5 sorts first
  EXPECT_EQ(std::count(n.begin(), n.end(), "extra"), 2);
}

TEST(ApplyServerRules, LaterExactRepeatDoesNotUndoAnEarlierReplacement) {
  // The first entry replaces ipv4. The exact copy after it must leave that replacement in place,
  // so there is one custom name and the total stays 31.
  apply_server_rules({server_rule("ipv4", "\\d+"), copy_of_builtin("ipv4")});
  EXPECT_EQ(info(), R"({"custom":1,"total":31})");
  for (const auto& r : **engine::RULES().read()) {
    if (r.name == "ipv4") {
      EXPECT_EQ(r.priority, 50u);
    }
  }
}

TEST(ApplyServerRules, FailedPatternStillCountsAndDropsTheBuiltIn) {
  testing::internal::CaptureStderr();
  // An unparsable pattern is reported on stderr with its name, is still counted as custom, and
  // removes the built-in uuid, so the total drops to 30.
  apply_server_rules({server_rule("uuid", "(")});
  EXPECT_NE(testing::internal::GetCapturedStderr().find("name='uuid'"), std::string::npos);
  EXPECT_EQ(info(), R"({"custom":1,"total":30})");
  EXPECT_EQ(source_of("uuid"), "absent");
}

TEST(ApplyServerRules, EmptyPackRestoresTheBuiltInTable) {
  // A table installed directly through set_rules is not what an empty pack brings back; the
  // built-in table is restored and the earlier custom names are cleared.
  ASSERT_TRUE(engine::set_rules(engine::RulesPayload{{engine::Rule{"a", "a"}}}).ok());
  apply_server_rules({server_rule("x", "x")});
  apply_server_rules({});
  EXPECT_EQ(info(), R"({"custom":0,"total":31})");
  EXPECT_EQ(source_of("x"), "absent");
}

TEST(ApplyServerRules, UnusableLockKeepsThatValueOnly) {
  // Only the lock on the custom count is poisoned. The new rule still enters the table (31 + 1 =
  // 32) and the names, while the count keeps its old value of 0.
  engine::RULES_META().poison_for_test();
  apply_server_rules({server_rule("x", "x")});
  EXPECT_EQ((*engine::RULES().read())->size(), 32u);
  EXPECT_EQ(*engine::RULES_META().read(), 0u);
  EXPECT_EQ(engine::CUSTOM_RULE_NAMES().read()->count("x"), 1u);
}

// Publishing goes through the rule set's lock first: when it is unusable the count and the
// names keep describing the set that is still in place.
TEST(ApplyServerRules, UnusableRuleSetLockChangesNothing) {
  engine::RULES().poison_for_test();
  apply_server_rules({server_rule("x", "x")});
  EXPECT_EQ(*engine::RULES_META().read(), 0u);
  EXPECT_TRUE(engine::CUSTOM_RULE_NAMES().read()->empty());
}

}  // namespace
}  // namespace hg::sync
