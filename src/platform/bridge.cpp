#include "platform/bridge.hpp"

#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/glib_calls.hpp"
#include "shell/bridge_message.hpp"
#include "shell/runtime.hpp"

namespace hg::platform {
namespace {

using nlohmann::json;

constexpr const char* kHandlerName = "hushgrain";

// An answer goes to the page as JSON text, which the page parses: that keeps member order (the
// redact answer has "redacted" before "total"), which a converted object would not keep across
// processes.
Result<std::string> answer_text(const Result<json>& result) {
  if (!result) return make_error(result.error());
  return result.value().dump(-1, ' ', false, json::error_handler_t::replace);
}

// Messages from the page at least this long are parsed on a worker: 10 MB of JSON takes a third
// of a second to parse, far more than a frame.
constexpr std::size_t kParseOnWorker = 256 * 1024;

// Nesting limited, so that nothing later walks an unbounded tree.
Result<shell::BridgeMessage> parse_message(const MessageText& text) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(text.get(), &size));
  return shell::parse_bridge_message(std::string_view(data, size));
}

// Whether the page's string `value` is well-formed UTF-16. The web view's UTF-8 copy of a string
// ends at its first lone surrogate, so the message would otherwise be read cut short.
bool well_formed(JSCValue* value) {
  if (!jsc_value_is_string(value)) return true;
  JSCContext* js = jsc_value_get_context(value);
  constexpr const char* kKey = "hg-is-well-formed";
  auto* check = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(js), kKey));
  if (!check) {
    check = jsc_context_evaluate(js, "(s) => s.isWellFormed()", -1);
    g_object_set_data_full(G_OBJECT(js), kKey, check, g_object_unref);
  }
  glib::Object<JSCValue> answer(jsc_value_function_call(check, JSC_TYPE_VALUE, value, G_TYPE_NONE));
  // Where the check itself fails the text goes on as it is.
  return !answer || !jsc_value_is_boolean(answer.get()) || jsc_value_to_boolean(answer.get());
}

gboolean on_invoke(PageCalls& calls, JSCValue* value, WebKitScriptMessageReply* reply) {
  PendingReply pending(reply, jsc_value_get_context(value));
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  MessageText text(bytes ? bytes : g_bytes_new(nullptr, 0), g_bytes_unref);
  if (!well_formed(value)) {
    gsize size = 0;
    const auto* before = static_cast<const char*>(g_bytes_get_data(text.get(), &size));
    pending.send(Result<std::string>(
        make_error(shell::lone_surrogate_error(std::string_view(before, size)))));
    return TRUE;
  }
  calls.receive(std::move(text), std::move(pending));
  return TRUE;
}

}  // namespace

std::string script_json(const json& value) {
  return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

PendingReply::PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
    : reply_(webkit_script_message_reply_ref(reply)), js_(glib::ref(js)) {}

void PendingReply::send(const Result<std::string>& answer) {
  if (answer) {
    glib::Bytes bytes(g_bytes_new_static(answer.value().data(), answer.value().size()));
    glib::Object<JSCValue> value(jsc_value_new_string_from_bytes(js_.get(), bytes.get()));
    webkit_script_message_reply_return_value(reply_.get(), value.get());
  } else {
    webkit_script_message_reply_return_error_message(reply_.get(), answer.error().c_str());
  }
}

void PendingReply::send(const Result<json>& result) { send(answer_text(result)); }

void answer_on_main(std::thread::id main_thread, std::shared_ptr<PendingReply> pending,
                    Result<json> result) {
  // A large answer (a redacted 10 MB text) then costs the main thread nothing but the
  // hand-over to the page.
  Result<std::string> answer = answer_text(result);
  if (std::this_thread::get_id() == main_thread) {
    pending->send(answer);
    return;
  }
  // A task's answer (redact, set_rules, sync_rules) travels back to the main thread.
  glib::post([pending = std::move(pending), answer = std::move(answer)] { pending->send(answer); });
}

// What an event costs beyond its payload and name: the listener's wrapper in the script.
constexpr std::size_t kEventOverhead = 64;

struct PageEmitter::Batch {
  std::shared_ptr<PageEmitter> self;
  std::vector<Queued> events;
};

Status PageEmitter::emit(std::string_view event, const json& payload) {
  return emit_counted(event, payload, nullptr);
}

Status PageEmitter::emit_counted(std::string_view event, const json& payload,
                                 const std::shared_ptr<shell::EventBudget>& budget) {
  // Written out here, on the producer's thread: the main thread only joins texts.
  Queued q{std::string(event), script_json(payload), budget, budget ? budget->generation() : 0};
  q.bytes = q.event.size() + q.payload.size() + kEventOverhead;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!listeners_) return make_error("the window is closed");
  if (budget) budget->take(q.bytes);
  queued_bytes_ += q.bytes;
  queue_.push_back(std::move(q));
  schedule_locked();
  return ok_status();
}

void PageEmitter::schedule_locked() {
  // While a batch is being evaluated, its end schedules the next.
  if (in_flight_ || queue_.empty()) return;
  std::shared_ptr<PageEmitter> self = shared_from();
  if (!self) return;
  auto run = [self = std::move(self)] { self->flush(); };
  if (queued_bytes_ >= kBatchBytes) {
    if (urgent_) return;
    urgent_ = true;
    glib::post(std::move(run));
    return;
  }
  if (timer_) return;
  timer_ = true;
  const gint64 wait_us = last_flush_us_ + kFrameUs - g_get_monotonic_time();
  if (wait_us <= 0) {
    glib::post(std::move(run));
  } else {
    glib::post_after(static_cast<guint>((wait_us + 999) / 1000), std::move(run));
  }
}

void PageEmitter::flush() {
  auto batch = std::make_unique<Batch>();
  batch->self = shared_from();
  std::vector<Queued> dropped;
  WebKitWebView* view = nullptr;
  const PluginHost* listeners = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Whichever of the two waits ends first takes the batch; the other finds nothing to do.
    timer_ = urgent_ = false;
    if (!listeners_ || in_flight_ || queue_.empty()) return;
    std::size_t bytes = 0;
    while (!queue_.empty() &&
           (batch->events.empty() || bytes + queue_.front().bytes <= kBatchBytes)) {
      Queued q = std::move(queue_.front());
      queue_.pop_front();
      queued_bytes_ -= q.bytes;
      // Sent by a tail that has stopped since: the page no longer waits for it.
      if (q.budget && q.budget->generation() != q.generation) {
        dropped.push_back(std::move(q));
        continue;
      }
      bytes += q.bytes;
      batch->events.push_back(std::move(q));
    }
    in_flight_ = true;
    last_flush_us_ = g_get_monotonic_time();
    view = view_;
    listeners = listeners_;
  }
  for (auto& q : dropped) q.budget->give_back(q.bytes);

  // One script for the whole batch; the page's dispatch sees one event at a time, in order.
  std::string js =
      "(function(d,b){if(d)for(var i=0;i<b.length;i++)d.dispatch(b[i][0],b[i][1]);})"
      "(window.__HUSHGRAIN_IPC__,[";
  std::size_t calls = 0;
  std::unordered_map<std::string, std::vector<std::pair<std::int64_t, Listener>>> by_event;
  for (const auto& q : batch->events) {
    auto it = by_event.find(q.event);
    if (it == by_event.end()) {
      it = by_event.emplace(q.event, listeners->listeners_for(q.event)).first;
    }
    for (const auto& [id, listener] : it->second) {
      js += '[';
      js += std::to_string(listener.handler);
      js += R"(,{"event":)";
      js += script_json(q.event);
      js += R"(,"id":)";
      js += std::to_string(id);
      js += R"(,"payload":)";
      js += q.payload;
      js += "}],";
      ++calls;
    }
  }
  js += "]);";
  if (calls == 0 || !view) {
    done(*batch);
    return;
  }
  const glib::Completion evaluated =
      glib::when_done([batch = std::move(batch)](GObject* source, GAsyncResult* result) {
        glib::Error error;
        glib::Object<JSCValue> value(webkit_web_view_evaluate_javascript_finish(
            WEBKIT_WEB_VIEW(source), result, glib::out(error)));
        batch->self->done(*batch);
      });
  webkit_web_view_evaluate_javascript(view, js.data(), static_cast<gssize>(js.size()), nullptr,
                                      nullptr, nullptr, evaluated.callback, evaluated.data);
}

void PageEmitter::done(Batch& batch) {
  for (auto& q : batch.events) {
    if (q.budget) q.budget->give_back(q.bytes);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  in_flight_ = false;
  if (listeners_) schedule_locked();
}

void PageEmitter::deliver_now(const std::string& event, const json& payload) {
  // Main thread only, as detach: nothing else writes these two.
  if (!view_ || !listeners_) return;
  for (const auto& [id, listener] : listeners_->listeners_for(event)) {
    const json message = {{"event", event}, {"id", id}, {"payload", payload}};
    const std::string js = "window.__HUSHGRAIN_IPC__ && window.__HUSHGRAIN_IPC__.dispatch(" +
                           std::to_string(listener.handler) + ", " + script_json(message) + ");";
    webkit_web_view_evaluate_javascript(view_, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }
}

void PageEmitter::detach() {
  std::deque<Queued> gone;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    view_ = nullptr;
    listeners_ = nullptr;
    gone.swap(queue_);
    queued_bytes_ = 0;
  }
  // Producers waiting for room go on (their events now fail).
  for (auto& q : gone) {
    if (q.budget) q.budget->give_back(q.bytes);
  }
}

void connect_bridge(WebKitUserContentManager* ucm, PageCalls& calls) {
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandlerName,
                                                                         nullptr);
  glib::connect(
      ucm, "script-message-with-reply-received::hushgrain",
      [&calls](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply) {
        return on_invoke(calls, value, reply);
      });
}

void PageCalls::receive(MessageText text, PendingReply pending) {
  if (g_bytes_get_size(text.get()) < kParseOnWorker) {
    Result<shell::BridgeMessage> message = parse_message(text);
    if (inbox_.empty()) {
      handle_(std::move(message), std::move(pending));
    } else {
      inbox_.push_back(
          std::make_shared<Incoming>(Incoming{std::move(pending), std::move(message), true}));
    }
    return;
  }
  auto entry = std::make_shared<Incoming>(Incoming{std::move(pending)});
  inbox_.push_back(entry);
  // The entry goes back with the parse, so that it is let go on the main thread.
  shell::runtime().spawn([this, window = std::weak_ptr<bool>(alive_), entry = std::move(entry),
                          text = std::move(text)]() mutable {
    glib::post([this, window, entry = std::move(entry), message = parse_message(text)]() mutable {
      if (window.expired()) return;  // the window is gone
      entry->message = std::move(message);
      entry->ready = true;
      drain();
    });
  });
}

void PageCalls::drain() {
  while (!inbox_.empty() && inbox_.front()->ready) {
    auto entry = std::move(inbox_.front());
    inbox_.pop_front();
    handle_(std::move(entry->message), std::move(entry->pending));
  }
}

}  // namespace hg::platform
