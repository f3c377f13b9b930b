#pragma once
// The page's "plugin:" commands: the permission check against the grants, then the plugin
// that owns the command. Independent of GTK so that it can be tested directly.
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "context/context.hpp"

namespace hg::platform {

// Name of our desktop layer (this folder); the app part reports its version under it.
inline constexpr std::string_view kDesktopLayerName = "hearth";
inline constexpr std::string_view kDesktopLayerVersion = "0.1.0";

// Event listeners registered by the page: id -> (event name, page-side handler id).
struct Listener {
  std::string event;
  std::int64_t handler = 0;
};

// What the plugins need from the desktop around them.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // Opens an address with the user's default application.
  virtual Status open_uri(const std::string& uri) = 0;
  // Delivers an event to the page's listeners (main thread).
  virtual void deliver(const std::string& event, const nlohmann::json& payload) = 0;
};

class PluginHost {
 public:
  PluginHost(const context::AppContext& ctx, Desktop& desktop);

  // Registers a plugin by name; the order of registration is kept.
  void register_plugin(std::string name);
  const std::vector<std::string>& plugins() const { return plugins_; }

  // Handles one "plugin:" invocation from `caller`. Must run on the main thread.
  Result<nlohmann::json> invoke(std::string_view key, const nlohmann::json& args,
                                const context::Caller& caller);

  // Listener ids registered for an event name, in registration order.
  std::vector<std::pair<std::int64_t, Listener>> listeners_for(std::string_view event) const;
  // Drops every listener: the page that registered them is gone (its web process ended).
  void forget_listeners() { listeners_.clear(); }

 private:
  // A plugin's table has no such command; the call is then answered as not supported.
  struct NotHandled {};
  using Reply = std::variant<Result<nlohmann::json>, NotHandled>;

  Result<nlohmann::json> event_command(std::string_view cmd, const nlohmann::json& args);
  Reply app_command(std::string_view cmd);
  Reply opener_command(std::string_view cmd, const nlohmann::json& args);

  const context::AppContext& ctx_;
  Desktop& desktop_;
  std::vector<std::string> plugins_;
  std::map<std::int64_t, Listener> listeners_;
  std::int64_t next_listener_ = 1;
};

}  // namespace hg::platform
