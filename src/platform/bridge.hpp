#pragma once
// Internal to the window: the page's calls to the commands (through WebKit's script message
// handler "hushgrain"), their answers, and events from any thread back to the page.
#include <webkit2/webkit2.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/result.hpp"
#include "platform/app_window.hpp"
#include "platform/glib_handles.hpp"
#include "shell/bridge_message.hpp"
#include "shell/dispatcher.hpp"

namespace hg::platform {

// JSON that is safe to place inside a script: non-ASCII escaped, bad bytes replaced.
std::string script_json(const nlohmann::json& value);

// An answer owed to one page call; replies go out on the main thread only. Move-only: the
// reply is answered once.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* js);
  // `answer` is the JSON text of the value (see answer_text) or the rejection.
  void send(const Result<std::string>& answer);
  void send(const Result<nlohmann::json>& result);

 private:
  glib::ScriptMessageReply reply_;
  glib::Object<JSCContext> js_;
};
static_assert(!std::is_copy_constructible_v<PendingReply> &&
              std::is_nothrow_move_constructible_v<PendingReply>);

// A message's UTF-8 text, shared with the worker that may parse it.
using MessageText = std::shared_ptr<GBytes>;

// One page call waiting for its turn: calls are handled in the order they arrive, so one that
// comes behind a large message waits until that message has been parsed.
struct Incoming {
  PendingReply pending;
  Result<shell::BridgeMessage> message = Error{};  // or why it was refused
  bool ready = false;
};

// Events from any thread, delivered on the main thread; dropped once the window is gone.
class PageEmitter : public shell::EventEmitter {
 public:
  explicit PageEmitter(AppWindow::Impl* impl) : impl_(impl) {}

  Status emit(std::string_view event, const nlohmann::json& payload) override;
  void detach();
  void set_self(const std::shared_ptr<PageEmitter>& self) { self_ = self; }

 private:
  std::shared_ptr<PageEmitter> shared_from() { return self_.lock(); }
  std::mutex mutex_;
  AppWindow::Impl* impl_;
  std::weak_ptr<PageEmitter> self_;
};

// Routes the page's "hushgrain" messages in `ucm` to `impl`.
void connect_bridge(WebKitUserContentManager* ucm, AppWindow::Impl* impl);

}  // namespace hg::platform
