#pragma once
// The one door from the page to the native commands: matches the command name, reads the
// arguments by key, runs the body and answers the call with JSON or an error string.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "shell/events.hpp"

namespace hg::shell {

// Arguments as the bridge delivers them: a JSON value (normally an object) or raw bytes.
using RawBytes = std::vector<std::uint8_t>;
using InvokeArgs = std::variant<nlohmann::json, RawBytes>;

// Answers one call exactly once: later answers are ignored.
class Resolver {
 public:
  using Callback = std::function<void(Result<nlohmann::json>)>;
  explicit Resolver(Callback callback) : callback_(std::move(callback)) {}

  void resolve(nlohmann::json value) { answer(std::move(value)); }
  void reject(std::string error) { answer(make_error(std::move(error))); }
  void answer(Result<nlohmann::json> result) {
    if (!callback_) return;
    auto cb = std::move(callback_);
    callback_ = nullptr;
    cb(std::move(result));
  }

 private:
  Callback callback_;
};

struct Invocation {
  std::string command;
  InvokeArgs args;
  Resolver resolver;
  AppHandle window;  // the calling window, for commands that emit events
};

// Returns false, leaving the call unanswered, when no command has this name.
bool dispatch(Invocation invocation);

// The shell's texts for arguments it cannot read: "invalid args `KEY` for command `CMD`: "
// followed by the failure, and the failure for a required key that is absent.
std::string invalid_args(std::string_view command, std::string_view key, std::string_view failure);
std::string missing_key(std::string_view command, std::string_view key);

// The rejection the shell sends when dispatch answers false.
std::string command_not_found(std::string_view name);

}  // namespace hg::shell
