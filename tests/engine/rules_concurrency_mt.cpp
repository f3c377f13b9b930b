// Redactions running while the rule set is replaced: each sees one whole rule set, a stream of
// overlapping readers cannot keep a writer out, and a writer never waits for a redaction.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/redact.hpp"
#include "engine/rule_commands.hpp"
#include "engine/rules_state.hpp"

namespace hg::engine {
namespace {

RulesPayload payload(const std::string& tag) {
  return RulesPayload{{Rule{"first", "alpha", "<" + tag + "1>", false, 1},
                       Rule{"second", "omega", "<" + tag + "2>", false, 2}}};
}

TEST(RulesConcurrency, EveryRedactionSeesOneWholeRuleSet) {
  ASSERT_TRUE(set_rules(payload("A")).ok());
  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0};
  std::atomic<long> redactions{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        auto r = redact_text("alpha and omega");
        ASSERT_TRUE(r.ok());
        const std::string& s = r.value().redacted;
        if (s != "<A1> and <A2>" && s != "<B1> and <B2>") ++mixed;
        ++redactions;
      }
    });
  }
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(set_rules(payload(i % 2 ? "A" : "B")).ok());
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(mixed.load(), 0);
  EXPECT_GT(redactions.load(), 0);
}

TEST(RulesConcurrency, WriterIsNotStarvedByOverlappingReaders) {
  // Readers keep the read lock held almost all the time; with a reader-preferring lock the
  // writer below could wait forever and the test would time out.
  std::atomic<bool> stop{false};
  std::string big(64 * 1024, 'x');
  std::vector<std::thread> readers;
  for (int t = 0; t < 6; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) ASSERT_TRUE(redact_text(big).ok());
    });
  }
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(set_rules(payload("A")).ok());
  stop = true;
  for (auto& t : readers) t.join();
  auto info = rule_info();
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info.value()["total"], 2);
}

// Rules that the search cannot dismiss on a/b text and that take long to run on it (about a
// second for this text in an optimised build), and one that marks the text with `tag`.
RulesPayload slow_rules(const std::string& tag) {
  RulesPayload p;
  for (int i = 0; i < 4; ++i) {
    p.rules.push_back(Rule{"slow" + std::to_string(i), "[ab]*a[ab]{18}c" + std::to_string(i),
                           "<SECRET>", false, 1});
  }
  p.rules.push_back(Rule{"mark", "z", "<" + tag + ">", false, 2});
  return p;
}

std::string slow_text() {
  std::mt19937 rng(8);
  std::string text(192 * 1024, 'a');
  for (auto& c : text) c = (rng() & 1) ? 'a' : 'b';
  return text + " z";
}

RuleSetPtr active_set() { return *RULES().read(); }

// A redaction of slow_text() under slow_rules("OLD"), started on its own thread; the
// constructor returns once the redaction holds that rule set besides RULES and `old_set` (or
// has already ended).
struct SlowRedaction {
  SlowRedaction() {
    EXPECT_TRUE(set_rules(slow_rules("OLD")).ok());
    old_set = active_set();
    thread = std::thread([this] {
      result = redact_text(slow_text());
      done = true;
    });
    while (old_set.use_count() < 3 && !done.load()) std::this_thread::yield();
  }
  SlowRedaction(const SlowRedaction&) = delete;
  SlowRedaction& operator=(const SlowRedaction&) = delete;
  ~SlowRedaction() { join(); }
  void join() {
    if (thread.joinable()) thread.join();
  }

  RuleSetPtr old_set;
  std::atomic<bool> done{false};
  Result<RedactResult> result = make_error("not run");
  std::thread thread;
};

TEST(RulesConcurrency, ReplacementDoesNotWaitForARunningRedaction) {
  SlowRedaction slow;
  const std::atomic<bool>& done = slow.done;
  ASSERT_FALSE(done.load()) << "the redaction ended before the replacement was tried";

  ASSERT_TRUE(set_rules(RulesPayload{{Rule{"mark", "z", "<NEW>", false, 2}}}).ok());
  // The replacement is in place while the redaction still runs on the set it started with.
  EXPECT_FALSE(done.load());
  EXPECT_EQ(redact_text("z").value().redacted, "<NEW>");
  auto info = rule_info();
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info.value().dump(), R"({"custom":1,"total":1})");
  EXPECT_FALSE(done.load());

  slow.join();
  ASSERT_TRUE(slow.result.ok());
  EXPECT_TRUE(slow.result.value().redacted.ends_with(" <OLD>"));
  EXPECT_EQ(slow.result.value().total, 1u);
  EXPECT_EQ(slow.old_set.use_count(), 1) << "the replaced set is released by its last user";
}

TEST(RulesConcurrency, UnusableLockRefusesLaterCallsButNotARunningRedaction) {
  SlowRedaction slow;
  RULES().poison_for_test();
  EXPECT_EQ(redact_text("z").error(), "rules poisoned");
  EXPECT_EQ(set_rules(RulesPayload{{Rule{"mark", "z", "<NEW>", false, 2}}}).error(),
            "failed to acquire rules lock");
  EXPECT_EQ(rule_info().error(), "rules lock");
  EXPECT_EQ(list_rules().error(), "rules lock");
  slow.join();
  ASSERT_TRUE(slow.result.ok());  // it had its rule set before the lock became unusable
  EXPECT_TRUE(slow.result.value().redacted.ends_with(" <OLD>"));
  EXPECT_EQ(*RULES_META().read(), 5u);  // the refused set_rules left the count alone
}

TEST(RulesConcurrency, CountAlwaysBelongsToTheRuleSetBesideIt) {
  // set_rules makes the count equal to the number of rules, so a reader that sees a count
  // beside another set's rules sees two numbers that differ.
  RulesPayload two{{Rule{"a", "a", "A", false, 1}, Rule{"b", "b", "B", false, 1}}};
  RulesPayload three = two;
  three.rules.push_back(Rule{"c", "c", "C", false, 1});
  ASSERT_TRUE(set_rules(two).ok());
  std::atomic<bool> stop{false};
  std::atomic<int> mismatched{0};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        auto info = rule_info();
        ASSERT_TRUE(info.ok());
        if (info.value()["custom"] != info.value()["total"]) ++mismatched;
        ++reads;
      }
    });
  }
  for (int i = 0; i < 2000; ++i) EXPECT_TRUE(set_rules(i % 2 ? two : three).ok());
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(mismatched.load(), 0);
  EXPECT_GT(reads.load(), 0);
}

}  // namespace
}  // namespace hg::engine
