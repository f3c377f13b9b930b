#pragma once
// Internal to the window: the page's calls to the commands (through WebKit's script message
// handler "hushgrain"), their answers, and events from any thread back to the page.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

#include "base/result.hpp"
#include "platform/glib_handles.hpp"
#include "platform/plugins.hpp"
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

// Answers `pending` with `result` from any thread: written out as text where it was made, sent
// on the main thread `main_thread`. Free of the window's state, since a task may answer after
// the window has gone; its posted answer then never runs.
void answer_on_main(std::thread::id main_thread, std::shared_ptr<PendingReply> pending,
                    Result<nlohmann::json> result);

// A message's UTF-8 text, shared with the worker that may parse it.
using MessageText = std::shared_ptr<GBytes>;

// The page's calls, handed on in the order they arrive: one that comes behind a large message
// waits until that message has been parsed (on a worker, see kParseOnWorker). Main thread only.
class PageCalls {
 public:
  using Handler = std::function<void(Result<shell::BridgeMessage>, PendingReply)>;
  explicit PageCalls(Handler handle) : handle_(std::move(handle)) {}

  void receive(MessageText text, PendingReply pending);
  // Parses still on their way are dropped: the window is gone.
  void stop() { alive_.reset(); }

 private:
  struct Incoming {
    PendingReply pending;
    Result<shell::BridgeMessage> message = Error{};  // or why it was refused
    bool ready = false;
  };
  void drain();

  Handler handle_;
  std::deque<std::shared_ptr<Incoming>> inbox_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Events from any thread, delivered on the main thread in order; dropped once the window is
// gone. They are handed to the page in batches, one script per batch: at most one batch is
// being evaluated at a time, a batch goes at most once a frame unless the events waiting fill
// one, and a batch holds at most kBatchBytes of script (or one larger event). An event is a
// counted producer's until its batch has been evaluated, so that a producer cannot run ahead
// of the page. The page's listeners are looked up in `listeners`, which must outlive the
// emitter's attachment (see detach).
class PageEmitter : public shell::EventEmitter {
 public:
  PageEmitter(WebKitWebView* view, const PluginHost& listeners)
      : view_(view), listeners_(&listeners) {}

  Status emit(std::string_view event, const nlohmann::json& payload) override;
  Status emit_counted(std::string_view event, const nlohmann::json& payload,
                      const std::shared_ptr<shell::EventBudget>& budget) override;
  // Hands one event to the page's listeners at once, outside the batches. Main thread only.
  void deliver_now(const std::string& event, const nlohmann::json& payload);
  // The window is gone: what is queued is dropped, later events fail. Main thread only.
  void detach();
  void set_self(const std::shared_ptr<PageEmitter>& self) { self_ = self; }

  static constexpr std::size_t kBatchBytes = 512 * 1024;
  static constexpr gint64 kFrameUs = 16'000;

 private:
  struct Queued {
    std::string event;
    std::string payload;  // as script text
    std::shared_ptr<shell::EventBudget> budget;
    std::uint64_t generation = 0;
    std::size_t bytes = 0;
  };
  struct Batch;

  std::shared_ptr<PageEmitter> shared_from() { return self_.lock(); }
  void schedule_locked();
  void flush();
  void done(Batch& batch);

  std::mutex mutex_;
  std::weak_ptr<PageEmitter> self_;
  // Under mutex_; both null once detached.
  WebKitWebView* view_;
  const PluginHost* listeners_;
  std::deque<Queued> queue_;
  std::size_t queued_bytes_ = 0;
  bool timer_ = false;      // a flush waits for the next frame
  bool urgent_ = false;     // a flush waits for the main loop: a batch is full
  bool in_flight_ = false;  // a batch is being evaluated
  gint64 last_flush_us_ = 0;
};

// Routes the page's "hushgrain" messages in `ucm` to `calls`, which must outlive `ucm`.
void connect_bridge(WebKitUserContentManager* ucm, PageCalls& calls);

}  // namespace hg::platform
