#pragma once
// Internal to the window: the state its parts (app_window.cpp, asset_scheme.cpp, bridge.cpp,
// menu.cpp) share. Main thread only, unless a member says otherwise.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "context/context.hpp"
#include "platform/app_window.hpp"
#include "platform/bridge.hpp"
#include "platform/downloads.hpp"
#include "platform/file_drops.hpp"
#include "platform/glib_handles.hpp"
#include "platform/plugins.hpp"

namespace hg::platform {

struct AppWindow::Impl : public Desktop {
  context::AppContext ctx;
  Builder builder;
  std::unique_ptr<PluginHost> plugins;
  std::shared_ptr<PageEmitter> emitter;
  std::thread::id main_thread;
  GtkWidget* window = nullptr;  // owned by the toolkit, as every toplevel
  WebKitWebView* view = nullptr;
  // Declared before what connects to it, so that those go first.
  glib::Object<WebKitWebContext> web_context;
  std::unique_ptr<Downloads> downloads;
  std::unique_ptr<FileDrops> drops;
  PageCalls calls{[this](Result<shell::BridgeMessage> message, PendingReply pending) {
    handle_invoke(std::move(message), std::move(pending));
  }};
  std::vector<std::string> own_environment;  // set for this process only (see skip_gl_probes)
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);  // main thread only
  bool fullscreen = false;
  guint unresponsive_timer = 0;  // runs while the page does not answer (see watch_web_process)

  explicit Impl(context::AppContext c) : ctx(std::move(c)) {}

  Status open_uri(const std::string& uri) override;
  void deliver(const std::string& event, const nlohmann::json& payload) override;
  context::Caller caller() const;

  void handle_invoke(Result<shell::BridgeMessage> message, PendingReply pending);
  // A new web process with the page loaded afresh, after the old one ended for `reason`.
  void reload_page(const std::string& reason);
  std::string page_uri() const;  // the page the window shows
};

// The application's icon at `size` pixels, from the icon embedded in the context.
glib::Object<GdkPixbuf> app_icon_pixbuf(const context::AppContext& ctx, int size);

}  // namespace hg::platform
