// How long a rule replacement holds up its caller (the window's event loop) and its answer:
//   1. a "set_rules" sent while a slow redaction runs (40 rules such as [ab]*a[ab]{18}c0 on
//      random a/b text, which the search cannot dismiss): time until the dispatch returns and
//      until the call is answered;
//   2. a "set_rules" of many rules (the built-in patterns over and over): time the dispatch
//      holds the caller, and time until the answer.
// Prints its figures; no assertions.
//   rules_swap_bench [text KiB (400)] [slow rules (40)] [rules in the large set (5000)]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>

#include "engine/default_rules.hpp"
#include "shell/dispatcher.hpp"
#include "shell/events.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

class NullEmitter : public hg::shell::EventEmitter {
 public:
  hg::Status emit(std::string_view, const json&) override { return hg::ok_status(); }
};

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

struct Sent {
  double dispatch_s = 0;  // the caller's thread was held this long
  std::shared_future<hg::Result<json>> answer;
};

Sent send(const std::string& command, json args) {
  auto promise = std::make_shared<std::promise<hg::Result<json>>>();
  Sent s;
  s.answer = promise->get_future().share();
  const auto t0 = Clock::now();
  const bool handled = hg::shell::dispatch(hg::shell::Invocation{
      command, std::move(args),
      hg::shell::Resolver([promise](hg::Result<json> r) { promise->set_value(std::move(r)); }),
      std::make_shared<NullEmitter>()});
  s.dispatch_s = seconds_since(t0);
  if (!handled) std::abort();
  return s;
}

json rules_args(const json& rules) { return json{{"payload", json{{"rules", rules}}}}; }

}  // namespace

int main(int argc, char** argv) {
  const std::size_t kib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 400;
  const int slow_rules = argc > 2 ? std::atoi(argv[2]) : 40;
  const int many = argc > 3 ? std::atoi(argv[3]) : 5000;

  json slow = json::array();
  for (int i = 0; i < slow_rules; ++i) {
    slow.push_back(
        {{"name", "slow" + std::to_string(i)}, {"pattern", "[ab]*a[ab]{18}c" + std::to_string(i)}});
  }
  if (!send("set_rules", rules_args(slow)).answer.get().ok()) std::abort();

  std::mt19937 rng(18);
  std::string text(kib * 1024, 'a');
  for (auto& c : text) c = (rng() & 1) ? 'a' : 'b';

  const auto redact_start = Clock::now();
  Sent redaction = send("redact", json{{"input", text}});
  // Let the redaction take its rule set first.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto swap_start = Clock::now();
  Sent swap = send("set_rules", rules_args(json::array({{{"name", "n"}, {"pattern", "x"}}})));
  swap.answer.wait();
  const double swap_answer_s = seconds_since(swap_start);
  redaction.answer.wait();
  std::printf("slow redaction (%zu KiB, %d rules): %.2f s\n", kib, slow_rules,
              seconds_since(redact_start));
  std::printf("set_rules during it: dispatch held the caller %.2f ms, answered after %.2f ms\n",
              swap.dispatch_s * 1e3, swap_answer_s * 1e3);

  json big = json::array();
  const auto builtins = hg::engine::default_rules();
  for (int i = 0; i < many; ++i) {
    const auto& r = builtins[static_cast<std::size_t>(i) % builtins.size()];
    big.push_back({{"name", r.name + "-" + std::to_string(i)},
                   {"pattern", r.pattern},
                   {"replacement", r.replacement},
                   {"case_insensitive", r.case_insensitive},
                   {"priority", r.priority}});
  }
  const auto big_start = Clock::now();
  Sent large = send("set_rules", rules_args(big));
  const auto answer = large.answer.get();
  std::printf("set_rules of %d rules: dispatch held the caller %.2f ms, answered after %.3f s%s\n",
              many, large.dispatch_s * 1e3, seconds_since(big_start),
              answer.ok() ? "" : " (error)");
  return 0;
}
