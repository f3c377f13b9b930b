/*
 * Routes the page's "plugin:" commands once the authority check passes: the text after "plugin:"
 * splits at the first '|' into plugin and command, the plugin must be registered or a core part,
 * and then the event, app or opener handler answers. Event listeners live in an ordered map whose
 * ids come from next_listener_, and the desktop reads them back through listeners_for when it
 * delivers an event. App and opener return a Reply, and a NotHandled reply ends in the same "not
 * supported" error as an unknown plugin.
 */
#include "platform/plugins.hpp"

#include <algorithm>

#include "base/json_read.hpp"
#include "shell/dispatcher.hpp"

namespace hg::platform {
namespace {

using nlohmann::json;

std::string not_supported(std::string_view key) {
  return "Command " + std::string(key) + " is not supported on this platform";
}

// The desktop layer's core parts, registered after the application's own plugins.
constexpr std::string_view kCoreParts[] = {"app",       "event", "image",   "menu",  "path",
                                           "resources", "tray",  "webview", "window"};

// A missing key, or args that are not an object, gives a missing-key error; a present value that
// is not a string wraps the reader's own error.
Result<std::string> string_arg(const json& args, std::string_view command, std::string_view key) {
  if (!args.is_object() || !args.contains(key)) {
    return make_error(shell::invalid_args(command, key, shell::missing_key(command, key)));
  }
  auto v = hg::json::read_string(args.at(std::string(key)));
  if (!v) return make_error(shell::invalid_args(command, key, v.error()));
  return v;
}

// Only JSON integers pass: 3.0 is a float in JSON and is refused with an "i64" type error.
Result<std::int64_t> integer_arg(const json& args, std::string_view command, std::string_view key) {
  if (!args.is_object() || !args.contains(key)) {
    return make_error(shell::invalid_args(command, key, shell::missing_key(command, key)));
  }
  const json& v = args.at(std::string(key));
  if (!v.is_number_integer()) {
    return make_error(shell::invalid_args(command, key, hg::json::invalid_type(v, "i64")));
  }
  return v.get<std::int64_t>();
}

}  // namespace

PluginHost::PluginHost(const context::AppContext& ctx, Desktop& desktop)
    : ctx_(ctx), desktop_(desktop) {}

void PluginHost::register_plugin(std::string name) { plugins_.push_back(std::move(name)); }

std::vector<std::pair<std::int64_t, Listener>> PluginHost::listeners_for(
    std::string_view event) const {
  std::vector<std::pair<std::int64_t, Listener>> out;
  for (const auto& [id, l] : listeners_) {
    if (l.event == event) out.emplace_back(id, l);
  }
  return out;
}

Result<json> PluginHost::invoke(std::string_view key, const json& args,
                                const context::Caller& caller) {
  // The grants are checked against the full key before the key is parsed.
  if (auto allowed = ctx_.authority.check(key, caller); !allowed) {
    return make_error(allowed.error());
  }
  // "plugin:NAME|COMMAND"
  const std::string_view rest = key.substr(std::string_view("plugin:").size());
  const std::size_t bar = rest.find('|');
  const std::string_view plugin = rest.substr(0, bar);
  // Without a bar the command is empty: "plugin:app" gives plugin "app" and command "", which
  // app_command does not handle.
  const std::string_view cmd = bar == std::string_view::npos ? "" : rest.substr(bar + 1);
  // Being known does not mean being handled: "tray" is a core part, but no branch below takes it,
  // so it ends at the not-supported error.
  const bool known =
      std::find(plugins_.begin(), plugins_.end(), plugin) != plugins_.end() ||
      std::find(std::begin(kCoreParts), std::end(kCoreParts), plugin) != std::end(kCoreParts);
  if (!known) return make_error(not_supported(key));
  // The event part answers directly, without a Reply, so it never falls through to the
  // not-supported error below.
  if (plugin == "event") return event_command(cmd, args);
  Reply reply = NotHandled{};
  if (plugin == "app") reply = app_command(cmd);
  if (plugin == "opener") reply = opener_command(cmd, args);
  if (auto* answer = std::get_if<Result<json>>(&reply)) return std::move(*answer);
  return make_error(not_supported(key));
}

Result<json> PluginHost::event_command(std::string_view cmd, const json& args) {
  const std::string command = "plugin:event|" + std::string(cmd);
  if (cmd == "listen") {
    auto event = string_arg(args, command, "event");
    if (!event) return make_error(event.error());
    auto handler = integer_arg(args, command, "handler");
    if (!handler) return make_error(handler.error());
    // Ids start at 1 and only grow, so an id that was unlistened is never handed out again.
    const std::int64_t id = next_listener_++;
    listeners_[id] = Listener{std::move(event).value(), handler.value()};
    return json(id);
  }
  if (cmd == "unlisten") {
    auto event_id = integer_arg(args, command, "eventId");
    if (!event_id) return make_error(event_id.error());
    // Erasing an unknown id does nothing, and the call still answers null.
    listeners_.erase(event_id.value());
    return json(nullptr);
  }
  if (cmd == "emit" || cmd == "emit_to") {
    auto event = string_arg(args, command, "event");
    if (!event) return make_error(event.error());
    if (cmd == "emit_to" && args.contains("target")) {
      // Only one window exists: a target names it, or any.
      const json& t = args["target"];
      // A target of "main", {"kind":"Any"} or {"label":"main"} delivers; {"label":"other"} answers
      // null and delivers nothing. Plain emit, or emit_to without a target, always delivers.
      const bool ours =
          (t.is_string() && t == "main") ||
          (t.is_object() && (t.value("kind", "") == "Any" || t.value("label", "") == "main"));
      if (!ours) return json(nullptr);
    }
    // A missing payload is delivered as null.
    desktop_.deliver(event.value(), args.value("payload", json(nullptr)));
    return json(nullptr);
  }
  return make_error(not_supported(command));
}

PluginHost::Reply PluginHost::app_command(std::string_view cmd) {
  if (cmd == "name") return json(ctx_.config.product_name);
  if (cmd == "version") return json(ctx_.config.version);
  if (cmd == "identifier") return json(ctx_.config.identifier);
  // Matches the command named after the desktop layer, currently "hearth_version".
  if (cmd == std::string(kDesktopLayerName) + "_version") {
    return json(std::string(kDesktopLayerVersion));
  }
  return NotHandled{};
}

PluginHost::Reply PluginHost::opener_command(std::string_view cmd, const json& args) {
  if (cmd != "open_url") return NotHandled{};
  const std::string command = "plugin:opener|open_url";
  auto url = string_arg(args, command, "url");
  if (!url) return make_error(url.error());
  const context::Scope* scope = ctx_.authority.global_scope("opener");
  auto matches = [&](const std::vector<json>& list) {
    return std::any_of(list.begin(), list.end(), [&](const json& entry) {
      return entry.is_object() && entry.contains("url") && entry["url"].is_string() &&
             context::wildcard_match(entry["url"].get<std::string>(), url.value());
    });
  };
  // Needs an opener scope with an allow entry whose url pattern matches; any matching deny entry
  // refuses even so.
  if (!scope || !matches(scope->allow) || matches(scope->deny)) {
    return make_error("Not allowed to open url " + url.value());
  }
  if (auto opened = desktop_.open_uri(url.value()); !opened) return make_error(opened.error());
  return json(nullptr);
}

}  // namespace hg::platform
