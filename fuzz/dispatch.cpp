// The bridge and the dispatcher with messages from outside: a message is read or refused with
// a text; a command of the table is answered exactly once, with JSON that writes out as valid
// UTF-8, and any other name is left to the shell's not-found answer. start_tail and sync_rules
// (threads, network) are exercised only for their argument checks. The built-in rules are put
// back after each input.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "engine/rules_state.hpp"
#include "shell/bridge_message.hpp"
#include "shell/dispatcher.hpp"
#include "support.hpp"

using namespace hg;
using nlohmann::json;

namespace {

struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  std::string text;
};

class NullEmitter : public shell::EventEmitter {
 public:
  Status emit(std::string_view, const json&) override { return ok_status(); }
};

bool in_table(std::string_view name) {
  for (const char* known : {"redact", "set_rules", "rule_info", "list_rules", "start_tail",
                            "stop_tail", "sync_rules"}) {
    if (name == known) return true;
  }
  return false;
}

// Arguments with which start_tail and sync_rules fail before starting anything.
bool fails_before_work(const std::string& cmd, const json& args) {
  if (cmd == "start_tail") {
    if (!args.is_object()) return true;
    const auto path = args.find("path");
    if (path == args.end() || !path->is_string()) return true;
    const std::string p = path->get<std::string>();
    return p.find_first_not_of(" \t\r\n") == std::string::npos;
  }
  if (cmd == "sync_rules") {
    if (!args.is_object()) return true;
    const auto rules = args.find("rulesUrl");
    const auto keys = args.find("jwksUrl");
    return rules == args.end() || !rules->is_string() || keys == args.end() || !keys->is_string();
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const engine::RuleSetPtr built_in = *engine::RULES().read();
  static const auto emitter = std::make_shared<NullEmitter>();
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto message = shell::parse_bridge_message(text);
  if (!message) {
    fuzz::check(message.error().starts_with("invalid IPC message"), "a refusal says why", text);
    return 0;
  }
  const std::string cmd = message.value().cmd;
  if ((cmd == "start_tail" || cmd == "sync_rules") &&
      !fails_before_work(cmd, message.value().args)) {
    return 0;
  }

  auto answers = std::make_shared<Answers>();
  bool handled;
  {
    fuzz::QuietStderr quiet;  // set_rules reports patterns that fail to compile
    handled = shell::dispatch(shell::Invocation{
        cmd, std::move(message.value().args), shell::Resolver([answers](Result<json> r) {
          std::string written;
          if (r.ok()) {
            try {
              written = r.value().dump();  // strict: throws on invalid UTF-8
            } catch (const json::exception& e) {
              fuzz::fail("an answer writes out as JSON", e.what());
            }
          } else {
            written = "error: " + r.error();
          }
          std::lock_guard<std::mutex> lock(answers->mutex);
          ++answers->count;
          answers->text = std::move(written);
          answers->changed.notify_all();
        }),
        emitter});
  }
  fuzz::check(handled == in_table(cmd), "exactly the table's names are handled", cmd);
  if (handled) {
    std::unique_lock<std::mutex> lock(answers->mutex);
    fuzz::check(answers->changed.wait_for(lock, std::chrono::seconds(30),
                                          [&] { return answers->count > 0; }),
                "a handled command is answered", text);
  }
  {
    std::lock_guard<std::mutex> lock(answers->mutex);
    fuzz::check(answers->count == (handled ? 1 : 0), "answered exactly once", text);
  }
  if (cmd == "set_rules") *engine::RULES().write() = built_in;
  return 0;
}
