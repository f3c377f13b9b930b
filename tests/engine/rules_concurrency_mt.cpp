// Redactions running while the rule set is replaced: each sees one whole rule set, and a
// stream of overlapping readers cannot keep a writer out.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/redact.hpp"
#include "engine/rule_commands.hpp"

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

}  // namespace
}  // namespace hg::engine
