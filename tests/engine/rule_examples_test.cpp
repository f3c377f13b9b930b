// The built-in rules on their example texts (rule_examples.hpp): the whole redaction, which
// rule did it, and the narrowed searches against plain RE2 on every text a rule is run on.
#include "rule_examples.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/default_rules.hpp"
#include "engine/key_values.hpp"
#include "engine/redact.hpp"
#include "engine/rules_state.hpp"
#include "support/regex_reference.hpp"

namespace hg::engine {
namespace {

using test_support::engine_matches;
using test_support::kRuleExamples;
using test_support::reference_matches;
using test_support::RuleExample;

bool redacts(const RuleExample& e) { return e.expected != e.text; }

const RuleSet& builtin() {
  static const RuleSet set = compile_rules(default_rules());
  return set;
}

// One text as a rule was given it, with the facts the pipeline kept for it.
struct Seen {
  std::string rule;
  std::string text;
  TextFacts facts;
};

struct Trace {
  std::string out;
  std::uint32_t total = 0;
  std::vector<Seen> seen;          // every rule, in applied order
  std::set<std::string> replaced;  // the rules that replaced something
};

// The redaction step by step, for texts without a CSV header that need no normalisation
// (which the examples are): the key-value passes, then every built-in rule in order.
Trace trace(std::string_view text) {
  Trace t;
  t.out = std::string(text);
  TextFacts facts(t.out);
  redact_key_values_in_place(t.out, facts, t.total);
  std::string scratch;
  for (const CompiledRule& rule : builtin()) {
    t.seen.push_back({rule.name, t.out, facts});
    const std::size_t n = rule.regex->replace_all(t.out, facts, rule.replacement, scratch);
    if (n == 0) continue;
    t.replaced.insert(rule.name);
    t.total = add_saturating(t.total, n);
    t.out.swap(scratch);
  }
  return t;
}

TEST(RuleExamples, WholeRedactionGivesTheExactTextAndCount) {
  for (const auto& e : kRuleExamples) {
    SCOPED_TRACE(std::string(e.rule) + ": " + std::string(e.text));
    const auto r = redact_text(e.text);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().redacted, e.expected);
    EXPECT_EQ(r.value().total, e.total);
    if (!redacts(e)) {
      EXPECT_EQ(e.total, 0u) << "a near miss is left whole";
    }
  }
}

// An example whose output some other rule produces would pass while its own rule stood still.
TEST(RuleExamples, EachRedactingExampleIsItsOwnRulesWork) {
  for (const auto& e : kRuleExamples) {
    SCOPED_TRACE(std::string(e.rule) + ": " + std::string(e.text));
    const Trace t = trace(e.text);
    EXPECT_EQ(t.out, e.expected) << "the step-by-step redaction differs from the table";
    EXPECT_EQ(t.total, e.total);
    if (redacts(e)) {
      EXPECT_TRUE(t.replaced.count(e.rule)) << "the rule replaced nothing";
    } else {
      EXPECT_TRUE(t.replaced.empty());
    }
  }
}

// A rule added without examples fails here.
TEST(RuleExamples, EveryBuiltInRuleHasATextItRedactsAndOneItLeaves) {
  std::map<std::string, std::pair<int, int>> count;  // redacting, near miss
  for (const auto& e : kRuleExamples) {
    auto& c = count[e.rule];
    ++(redacts(e) ? c.first : c.second);
  }
  std::set<std::string> names;
  for (const Rule& rule : default_rules()) {
    names.insert(rule.name);
    EXPECT_GE(count[rule.name].first, 1) << rule.name << " has no text it must redact";
    EXPECT_GE(count[rule.name].second, 1) << rule.name << " has no near miss it must leave";
  }
  for (const auto& e : kRuleExamples) {
    EXPECT_TRUE(names.count(e.rule)) << e.rule << " is no built-in rule";
  }
}

// The narrowed searches of every built-in pattern find what plain RE2 finds, on every example
// text and on every text a rule is given during the examples' redaction (with the facts the
// pipeline kept up for it); and each rule is seen matching there.
TEST(RuleExamples, NarrowedSearchFindsWhatPlainSearchFinds) {
  std::vector<std::string> texts;
  std::map<std::string, std::vector<const Seen*>> seen_by;
  std::vector<Trace> traces;
  traces.reserve(std::size(kRuleExamples));
  for (const auto& e : kRuleExamples) {
    texts.emplace_back(e.text);
    traces.push_back(trace(e.text));
    for (const Seen& s : traces.back().seen) seen_by[s.rule].push_back(&s);
  }
  for (const CompiledRule& rule : builtin()) {
    const Regex& r = *rule.regex;
    auto agree = [&](const std::string& t, const TextFacts& facts) {
      const auto expected = reference_matches(r, t);
      EXPECT_EQ(engine_matches(r, t, nullptr), expected) << rule.name << " on " << t;
      EXPECT_EQ(engine_matches(r, t, &facts), expected) << rule.name << " on " << t;
      if (!r.may_match(facts)) {
        EXPECT_TRUE(expected.empty()) << rule.name << " dismissed " << t;
      }
      return !expected.empty();
    };
    bool matched = false;
    for (const auto& t : texts) matched = agree(t, TextFacts(t)) || matched;
    for (const Seen* s : seen_by[rule.name]) {
      matched = agree(s->text, s->facts) || matched;
      matched = agree(s->text, TextFacts(s->text)) || matched;
    }
    EXPECT_TRUE(matched) << rule.name << " never matched";
  }
  // Each redacting example's own rule matches the text as given.
  for (const auto& e : kRuleExamples) {
    if (!redacts(e)) continue;
    for (const CompiledRule& rule : builtin()) {
      if (rule.name != e.rule) continue;
      EXPECT_FALSE(reference_matches(*rule.regex, std::string(e.text)).empty())
          << e.rule << " on " << e.text;
    }
  }
}

}  // namespace
}  // namespace hg::engine
