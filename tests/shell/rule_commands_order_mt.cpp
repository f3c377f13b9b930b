// The rule commands through the dispatcher: set_rules is compiled and answered off the caller's
// thread, never waits for a running redaction, and every command sees the rules of the calls
// made before it and of none made after.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/default_rules.hpp"
#include "engine/rules_state.hpp"
#include "shell/dispatcher.hpp"
#include "support/recording_emitter.hpp"

namespace hg::shell {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct Call {
  std::shared_future<std::string> text;  // the JSON answer dumped, or "error: " and the text
  std::shared_ptr<std::atomic<int>> answered_as;  // place among the answers, from 1
  std::shared_ptr<std::thread::id> answered_on;
};

std::atomic<int> answers{0};

Call send(const std::string& command, json args) {
  auto promise = std::make_shared<std::promise<std::string>>();
  Call c{promise->get_future().share(), std::make_shared<std::atomic<int>>(0),
         std::make_shared<std::thread::id>()};
  EXPECT_TRUE(dispatch(Invocation{command, std::move(args), Resolver([promise, c](Result<json> r) {
                                    *c.answered_on = std::this_thread::get_id();
                                    *c.answered_as = ++answers;
                                    promise->set_value(r.ok() ? r.value().dump()
                                                              : "error: " + r.error());
                                  }),
                                  std::make_shared<testing_support::RecordingEmitter>()}));
  return c;
}

std::string answer(const Call& c) {
  EXPECT_EQ(c.text.wait_for(60s), std::future_status::ready);
  return c.text.get();
}

json rule(const std::string& name, const std::string& pattern, const std::string& replacement) {
  return json{{"name", name}, {"pattern", pattern}, {"replacement", replacement}};
}

json set_rules_args(json rules) { return json{{"payload", json{{"rules", std::move(rules)}}}}; }

TEST(RuleCommandsOrder, SetRulesIsAnsweredWhileARedactionStillRuns) {
  // Rules that take long on random a/b text, and one that marks the text.
  json slow = json::array();
  for (int i = 0; i < 4; ++i) {
    slow.push_back(rule("slow" + std::to_string(i), "[ab]*a[ab]{18}c" + std::to_string(i), "S"));
  }
  slow.push_back(rule("mark", "z", "<OLD>"));
  ASSERT_EQ(answer(send("set_rules", set_rules_args(slow))), "null");

  std::mt19937 rng(8);
  std::string text(192 * 1024, 'a');
  for (auto& c : text) c = (rng() & 1) ? 'a' : 'b';
  const Call redaction = send("redact", json{{"input", text + " z"}});

  const Call swap = send("set_rules", set_rules_args(json::array({rule("mark", "z", "<NEW>")})));
  EXPECT_EQ(answer(swap), "null");
  EXPECT_NE(*swap.answered_on, std::this_thread::get_id());
  EXPECT_EQ(redaction.text.wait_for(0s), std::future_status::timeout)
      << "set_rules was answered only after the redaction";
  EXPECT_EQ(answer(send("redact", json{{"input", "z"}})), R"({"redacted":"<NEW>","total":1})");

  // It redacted with the rules of the calls before it.
  const std::string slow_answer = answer(redaction);
  EXPECT_TRUE(slow_answer.ends_with(R"( <OLD>","total":1})")) << slow_answer.substr(0, 80);
}

TEST(RuleCommandsOrder, EachCommandSeesTheRulesOfTheCallsBeforeIt) {
  // Enough rules that compiling them takes a while: the calls behind it are made meanwhile.
  json many = json::array();
  const auto builtins = engine::default_rules();
  for (int i = 0; i < 1500; ++i) {
    const auto& r = builtins[static_cast<std::size_t>(i) % builtins.size()];
    many.push_back(rule(r.name + std::to_string(i), r.pattern, r.replacement));
  }
  many.push_back(rule("mark", "z", "<A>"));

  const Call first = send("set_rules", set_rules_args(many));
  const Call redact_a = send("redact", json{{"input", "z"}});
  const Call info_a = send("rule_info", json::object());
  const Call list_a = send("list_rules", json::object());
  const Call second = send("set_rules", set_rules_args(json::array({rule("mark", "z", "<B>")})));
  const Call redact_b = send("redact", json{{"input", "z"}});
  const Call info_b = send("rule_info", json::object());
  const Call refused = send("set_rules", json{{"payload", "x"}});
  const Call info_c = send("rule_info", json::object());

  EXPECT_EQ(answer(first), "null");
  EXPECT_EQ(answer(redact_a), R"({"redacted":"<A>","total":1})");
  EXPECT_EQ(answer(info_a), R"({"custom":1501,"total":1501})");
  EXPECT_EQ(json::parse(answer(list_a))["rules"].size(), 1501u);
  EXPECT_EQ(answer(second), "null");
  EXPECT_EQ(answer(redact_b), R"({"redacted":"<B>","total":1})");
  EXPECT_EQ(answer(info_b), R"({"custom":1,"total":1})");
  EXPECT_TRUE(answer(refused).starts_with("error: invalid args `payload`"));
  EXPECT_EQ(answer(info_c), R"({"custom":1,"total":1})");

  // A set_rules is answered before any call made after it.
  for (const Call* later : {&redact_a, &info_a, &list_a, &second}) {
    EXPECT_LT(first.answered_as->load(), later->answered_as->load());
  }
  EXPECT_LT(second.answered_as->load(), redact_b.answered_as->load());
  EXPECT_LT(second.answered_as->load(), info_b.answered_as->load());
  EXPECT_NE(*first.answered_on, std::this_thread::get_id());
}

TEST(RuleCommandsOrder, UnusableRuleSetLockThroughTheDispatcher) {
  engine::RULES().poison_for_test();
  EXPECT_EQ(answer(send("set_rules", set_rules_args(json::array({rule("a", "a", "A")})))),
            "error: failed to acquire rules lock");
  EXPECT_EQ(answer(send("redact", json{{"input", "a"}})), "error: rules poisoned");
  EXPECT_EQ(answer(send("rule_info", json::object())), "error: rules lock");
  EXPECT_EQ(answer(send("list_rules", json::object())), "error: rules lock");
  // Arguments are still read first.
  EXPECT_EQ(answer(send("redact", json::object())),
            "error: invalid args `input` for command `redact`: command redact missing required "
            "key input");
}

}  // namespace
}  // namespace hg::shell
