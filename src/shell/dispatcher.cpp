#include "shell/dispatcher.hpp"

#include <optional>

#include "base/json_read.hpp"
#include "engine/redact.hpp"
#include "engine/rule.hpp"
#include "engine/rule_commands.hpp"
#include "shell/runtime.hpp"
#include "shell/tail.hpp"
#include "sync/sync_rules.hpp"

namespace hg::shell {
namespace {

using nlohmann::json;

// Reads the arguments of one command by key, with the shell's rejection texts.
class ArgReader {
 public:
  ArgReader(std::string_view command, const InvokeArgs& args) : command_(command), args_(args) {}

  template <class T, class Read>
  Result<T> required(std::string_view key, Read&& read) const {
    auto found = lookup(key);
    if (!found) return make_error(invalid(key, found.error()));
    if (found.value() == nullptr) {
      return make_error(invalid(key, missing_key(command_, key)));
    }
    Result<T> value = read(*found.value());
    if (!value) return make_error(invalid(key, value.error()));
    return value;
  }

  template <class T, class Read>
  Result<std::optional<T>> optional(std::string_view key, Read&& read) const {
    auto found = lookup(key);
    if (!found) return make_error(invalid(key, found.error()));
    if (found.value() == nullptr || found.value()->is_null()) return std::optional<T>();
    Result<T> value = read(*found.value());
    if (!value) return make_error(invalid(key, value.error()));
    return std::optional<T>(std::move(value).value());
  }

 private:
  // The member for `key`, nullptr when absent; an error for a bytes payload.
  Result<const json*> lookup(std::string_view key) const {
    if (std::holds_alternative<RawBytes>(args_)) {
      return make_error("command " + std::string(command_) + " expected a value for key " +
                        std::string(key) + " but the IPC call used a bytes payload");
    }
    const json& value = std::get<json>(args_);
    if (!value.is_object()) return static_cast<const json*>(nullptr);
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
  }

  std::string invalid(std::string_view key, std::string_view failure) const {
    return invalid_args(command_, key, failure);
  }

  std::string_view command_;
  const InvokeArgs& args_;
};

template <class T>
void answer(Resolver& resolver, Result<T> result) {
  if (result) {
    resolver.resolve(json(std::move(result).value()));
  } else {
    resolver.reject(result.error());
  }
}

void run_redact(Invocation& inv, const Result<engine::RuleSetPtr>& rules) {
  ArgReader args(inv.command, inv.args);
  auto input = args.required<std::string>("input", hg::json::read_string);
  if (!input) return inv.resolver.reject(input.error());
  auto flag = args.optional<bool>("useGitleaks", hg::json::read_bool);  // read, then not used
  if (!flag) return inv.resolver.reject(flag.error());
  if (!rules) return inv.resolver.reject(rules.error());
  inv.resolver.resolve(engine::to_json(engine::redact_with(*rules.value(), input.value())));
}

void run_set_rules(Invocation& inv) {
  ArgReader args(inv.command, inv.args);
  auto payload = args.required<engine::RulesPayload>("payload", engine::read_rules_payload);
  if (!payload) return inv.resolver.reject(payload.error());
  auto status = engine::set_rules(std::move(payload).value());
  if (!status) return inv.resolver.reject(status.error());
  inv.resolver.resolve(nullptr);
}

void run_start_tail(Invocation& inv) {
  ArgReader args(inv.command, inv.args);
  auto path = args.required<std::string>("path", hg::json::read_string);
  if (!path) return inv.resolver.reject(path.error());
  answer(inv.resolver, start_tail(inv.window, std::move(path).value()));
}

void run_stop_tail(Invocation& inv) {
  ArgReader args(inv.command, inv.args);
  auto id = args.required<std::string>("id", hg::json::read_string);
  if (!id) return inv.resolver.reject(id.error());
  inv.resolver.resolve(stop_tail(id.value()));
}

void run_sync_rules(Invocation& inv) {
  ArgReader args(inv.command, inv.args);
  auto rules_url = args.required<std::string>("rulesUrl", hg::json::read_string);
  if (!rules_url) return inv.resolver.reject(rules_url.error());
  auto jwks_url = args.required<std::string>("jwksUrl", hg::json::read_string);
  if (!jwks_url) return inv.resolver.reject(jwks_url.error());
  auto etag = args.optional<std::string>("etag", hg::json::read_string);
  if (!etag) return inv.resolver.reject(etag.error());
  answer(inv.resolver,
         sync::sync_rules(sync::SyncRulesArgs{
             std::move(rules_url).value(), std::move(jwks_url).value(), std::move(etag).value()}));
}

// A command the page may call, and how its call starts.
struct Command {
  std::string_view name;
  void (*start)(Invocation&& inv);
};

// The rule commands keep their call order on one strand: a redact uses the rule set of every
// set_rules sent before it and of none sent after, and rule_info and list_rules report it so.
// Only compiling a set_rules payload and redacting take long; both run on runtime workers, so
// the caller's thread (the window's event loop) never waits for either, and a set_rules never
// waits for the redactions that run.
constexpr Command kCommands[] = {
    {"redact",
     [](Invocation&& inv) {
       rules_strand().run_or_post([inv = std::move(inv)]() mutable {
         auto rules = engine::rules_for_redaction();
         runtime().spawn([inv = std::move(inv), rules = std::move(rules)]() mutable {
           run_redact(inv, rules);
         });
       });
     }},
    {"set_rules",
     [](Invocation&& inv) {
       rules_strand().post([inv = std::move(inv)]() mutable { run_set_rules(inv); });
     }},
    {"rule_info",
     [](Invocation&& inv) {
       rules_strand().run_or_post(
           [inv = std::move(inv)]() mutable { answer(inv.resolver, engine::rule_info()); });
     }},
    {"list_rules",
     [](Invocation&& inv) {
       rules_strand().run_or_post(
           [inv = std::move(inv)]() mutable { answer(inv.resolver, engine::list_rules()); });
     }},
    {"start_tail", [](Invocation&& inv) { run_start_tail(inv); }},
    {"stop_tail", [](Invocation&& inv) { run_stop_tail(inv); }},
    // The network may take seconds: answer from a runtime task, keep the caller free.
    {"sync_rules",
     [](Invocation&& inv) {
       runtime().spawn([inv = std::move(inv)]() mutable { run_sync_rules(inv); });
     }},
};

}  // namespace

bool dispatch(Invocation inv) {
  for (const Command& command : kCommands) {
    if (command.name == inv.command) {
      command.start(std::move(inv));
      return true;
    }
  }
  return false;
}

std::string invalid_args(std::string_view command, std::string_view key, std::string_view failure) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(failure);
}

std::string missing_key(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace hg::shell
