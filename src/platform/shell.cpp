#include "platform/shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/clipboard.hpp"
#include "platform/downloads.hpp"
#include "platform/file_drops.hpp"
#include "platform/graphics.hpp"
#include "platform/plugins.hpp"
#include "shell/bridge_message.hpp"
#include "shell/runtime.hpp"
#include "sync/storage.hpp"

namespace hg::platform {
namespace {

using nlohmann::json;

constexpr const char* kScheme = "hushgrain";
constexpr const char* kOrigin = "hushgrain://localhost";
constexpr const char* kHandlerName = "hushgrain";

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

const char* content_type_for(std::string_view key) {
  if (key.ends_with(".html")) return "text/html";
  if (key.ends_with(".js")) return "text/javascript";
  if (key.ends_with(".css")) return "text/css";
  if (key.ends_with(".svg")) return "image/svg+xml";
  if (key.ends_with(".png")) return "image/png";
  if (key.ends_with(".json")) return "application/json";
  return "application/octet-stream";
}

// JSON that is safe to place inside a script: non-ASCII escaped, bad bytes replaced.
std::string script_json(const json& value) {
  return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

// Navigations that would leave the application's page are refused (see stays_in_app).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (stays_in_app(uri ? uri : "")) return FALSE;  // WebKit's own handling
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

bool stays_in_app(std::string_view uri) {
  const std::string page = std::string(kOrigin) + "/";
  return uri.starts_with(page) || uri.starts_with("blob:" + page) || uri == "about:blank" ||
         uri == "about:srcdoc";
}

// An answer owed to one page call; replies go out on the main thread only.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  }
  // `answer` is the JSON text of the value (see answer_text) or the rejection.
  void send(const Result<std::string>& answer) {
    if (answer) {
      GBytes* bytes = g_bytes_new_static(answer.value().data(), answer.value().size());
      JSCValue* value = jsc_value_new_string_from_bytes(js, bytes);
      g_bytes_unref(bytes);
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
    }
  }
  void send(const Result<json>& result);
};

namespace {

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

// A message's UTF-8 text, shared with the worker that may parse it.
using MessageText = std::shared_ptr<GBytes>;

// Nesting limited, so that nothing later walks an unbounded tree.
Result<shell::BridgeMessage> parse_message(const MessageText& text) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(text.get(), &size));
  return shell::parse_bridge_message(std::string_view(data, size));
}

}  // namespace

void PendingReply::send(const Result<json>& result) { send(answer_text(result)); }

// One page call waiting for its turn: calls are handled in the order they arrive, so one that
// comes behind a large message waits until that message has been parsed.
struct Incoming {
  std::shared_ptr<PendingReply> pending;
  Result<shell::BridgeMessage> message = Error{};  // or why it was refused
  bool ready = false;
};

class ShellEmitter;

struct Shell::Impl : public Desktop {
  context::AppContext ctx;
  Builder builder;
  std::unique_ptr<PluginHost> plugins;
  std::shared_ptr<ShellEmitter> emitter;
  std::thread::id main_thread;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;
  std::unique_ptr<Downloads> downloads;
  std::unique_ptr<FileDrops> drops;
  std::deque<std::shared_ptr<Incoming>> inbox;
  std::vector<std::string> own_environment;  // set for this process only (see skip_gl_probes)
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);  // main thread only
  bool fullscreen = false;

  explicit Impl(context::AppContext c) : ctx(std::move(c)) {}

  Status open_uri(const std::string& uri) override {
    GError* error = nullptr;
    GAppLaunchContext* launch = g_app_launch_context_new();
    for (const auto& name : own_environment) g_app_launch_context_unsetenv(launch, name.c_str());
    const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), launch, &error);
    g_object_unref(launch);
    if (!launched) {
      std::string msg = error ? error->message : "could not open " + uri;
      if (error) g_error_free(error);
      return make_error(msg);
    }
    return ok_status();
  }

  void deliver(const std::string& event, const json& payload) override {
    if (!view) return;
    for (const auto& [id, listener] : plugins->listeners_for(event)) {
      const json message = {{"event", event}, {"id", id}, {"payload", payload}};
      const std::string js = "window.__HUSHGRAIN_IPC__ && window.__HUSHGRAIN_IPC__.dispatch(" +
                             std::to_string(listener.handler) + ", " + script_json(message) + ");";
      webkit_web_view_evaluate_javascript(view, js.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    }
  }

  context::Caller caller() const {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    const std::string page = uri ? uri : "";
    return context::Caller{"main", "main", page.starts_with(std::string(kOrigin) + "/")};
  }

  void receive(MessageText text, std::shared_ptr<PendingReply> pending);
  void drain();
  void handle_invoke(Result<shell::BridgeMessage> message, std::shared_ptr<PendingReply> pending);
};

// Events from any thread, delivered on the main thread; dropped once the window is gone.
class ShellEmitter : public shell::EventEmitter {
 public:
  explicit ShellEmitter(Shell::Impl* impl) : impl_(impl) {}

  Status emit(std::string_view event, const json& payload) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!impl_) return make_error("the window is closed");
    }
    struct Pending {
      std::shared_ptr<ShellEmitter> self;
      std::string event;
      json payload;
    };
    auto* p = new Pending{shared_from(), std::string(event), payload};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* p = static_cast<Pending*>(data);
          std::lock_guard<std::mutex> lock(p->self->mutex_);
          if (p->self->impl_) p->self->impl_->deliver(p->event, p->payload);
          return G_SOURCE_REMOVE;
        },
        p, [](gpointer data) { delete static_cast<Pending*>(data); });
    return ok_status();
  }

  void detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    impl_ = nullptr;
  }
  void set_self(const std::shared_ptr<ShellEmitter>& self) { self_ = self; }

 private:
  std::shared_ptr<ShellEmitter> shared_from() { return self_.lock(); }
  std::mutex mutex_;
  Shell::Impl* impl_;
  std::weak_ptr<ShellEmitter> self_;
};

namespace {

// Sends an answer on the main thread. Free of the shell's state, since a task may answer after
// the window has gone; its posted answer then never runs.
void answer_on_main(std::thread::id main_thread, std::shared_ptr<PendingReply> pending,
                    Result<json> result) {
  // Written out as text where it was made: a large answer (a redacted 10 MB text) costs the
  // main thread nothing but the hand-over to the page.
  Result<std::string> answer = answer_text(result);
  if (std::this_thread::get_id() == main_thread) {
    pending->send(answer);
    return;
  }
  // A task's answer (redact, sync_rules) travels back to the main thread.
  struct Posted {
    std::shared_ptr<PendingReply> pending;
    Result<std::string> result;
  };
  auto* posted = new Posted{std::move(pending), std::move(answer)};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Posted*>(data);
        p->pending->send(p->result);
        return G_SOURCE_REMOVE;
      },
      posted, [](gpointer data) { delete static_cast<Posted*>(data); });
}

}  // namespace

void Shell::Impl::receive(MessageText text, std::shared_ptr<PendingReply> pending) {
  auto entry = std::make_shared<Incoming>();
  entry->pending = std::move(pending);
  if (g_bytes_get_size(text.get()) < kParseOnWorker) {
    entry->message = parse_message(text);
    entry->ready = true;
    if (inbox.empty()) {
      handle_invoke(std::move(entry->message), std::move(entry->pending));
    } else {
      inbox.push_back(std::move(entry));
    }
    return;
  }
  inbox.push_back(entry);
  struct Parsed {
    Impl* self;
    std::weak_ptr<bool> alive;
    std::shared_ptr<Incoming> entry;
    Result<shell::BridgeMessage> message;
  };
  shell::runtime().spawn([text = std::move(text), parsed = new Parsed{this, alive, entry, Error{}}] {
    parsed->message = parse_message(text);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* p = static_cast<Parsed*>(data);
          if (p->alive.expired()) return G_SOURCE_REMOVE;  // the window is gone
          p->entry->message = std::move(p->message);
          p->entry->ready = true;
          p->self->drain();
          return G_SOURCE_REMOVE;
        },
        parsed, [](gpointer data) { delete static_cast<Parsed*>(data); });
  });
}

void Shell::Impl::drain() {
  while (!inbox.empty() && inbox.front()->ready) {
    auto entry = std::move(inbox.front());
    inbox.pop_front();
    handle_invoke(std::move(entry->message), std::move(entry->pending));
  }
}

void Shell::Impl::handle_invoke(Result<shell::BridgeMessage> message,
                                std::shared_ptr<PendingReply> pending) {
  if (!message) {
    pending->send(Result<json>(make_error(message.error())));
    return;
  }
  const std::string cmd = std::move(message.value().cmd);
  json args = std::move(message.value().args);
  if (cmd.starts_with("plugin:")) {
    pending->send(plugins->invoke(cmd, args, caller()));
    return;
  }
  shell::Resolver resolver([main = main_thread, pending](Result<json> r) {
    answer_on_main(main, pending, std::move(r));
  });
  const bool known = builder.command_handler(
      shell::Invocation{cmd, std::move(args), std::move(resolver), emitter});
  if (!known) pending->send(Result<json>(make_error(shell::command_not_found(cmd))));
}

namespace {

gboolean on_invoke(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                   gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  MessageText text(bytes ? bytes : g_bytes_new(nullptr, 0), g_bytes_unref);
  impl->receive(std::move(text), pending);
  return TRUE;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  std::string key = percent_decode(webkit_uri_scheme_request_get_path(request));
  if (key.empty() || key == "/") key = "/index.html";
  GBytes* body = nullptr;
  const char* type = "application/octet-stream";
  if (DroppedFileStore::is_drop_path(key)) {
    if (auto file = impl->drops ? impl->drops->take(key) : std::nullopt) {
      auto* held = new std::string(std::move(file->bytes));
      body = g_bytes_new_with_free_func(held->data(), held->size(),
                                        [](gpointer p) { delete static_cast<std::string*>(p); },
                                        held);
    }
  } else if (auto bytes = impl->ctx.assets ? impl->ctx.assets->get(key) : std::nullopt) {
    body = g_bytes_new(bytes->data(), bytes->size());
    type = content_type_for(key);
  }
  if (!body) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such asset: %s", key.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize size = g_bytes_get_size(body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

// Menu helpers.
// `accel` ("<Primary>q", "F11"…) is bound in `accels` and shown on the item; the window's
// key handler gives the page the first look at every key (see on_window_key_press).
GtkWidget* add_item(GtkWidget* menu, const char* label, GCallback cb, gpointer data,
                    bool sensitive = true, GtkAccelGroup* accels = nullptr,
                    const char* accel = nullptr) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  if (cb) g_signal_connect(item, "activate", cb, data);
  if (accels && accel) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(accel, &key, &mods);
    gtk_widget_add_accelerator(item, "activate", accels, key, mods, GTK_ACCEL_VISIBLE);
  }
  gtk_widget_set_sensitive(item, sensitive);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

void add_separator(GtkWidget* menu) {
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
}

GtkWidget* add_submenu(GtkWidget* bar, const char* label) {
  GtkWidget* top = gtk_menu_item_new_with_mnemonic(label);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  return menu;
}

// GtkWindow's own handler tries accelerators before the focused widget, so Ctrl+C or Escape
// would never reach the page, which acts on several of them itself. Here the focused web view
// sees the key first; WebKit hands back what the page and its editor did not consume, and only
// then do the menu accelerators and the window's own bindings (F10, Tab) get it.
gboolean on_window_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
  GtkWindow* window = GTK_WINDOW(widget);
  if (gtk_window_propagate_key_event(window, event)) return TRUE;
  if (gtk_window_activate_key(window, event)) return TRUE;
  gtk_bindings_activate_event(G_OBJECT(widget), event);
  // Always stop here: the default handler would offer the key to the web view a second time.
  return TRUE;
}

// Without a compositing manager the X server keeps no picture of the window under a menu or a
// dialog; when one closes, GTK repaints the web view, and in accelerated mode the view has no
// frame left to paint until the page draws again, so the uncovered area stayed grey. Drawing
// without acceleration keeps the last frame. A composited screen keeps every window's picture,
// so there the page keeps its hardware acceleration.
void follow_compositing(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // The library's own choice, for composited screens.
  g_object_set_data(G_OBJECT(settings), "hg-default-acceleration",
                    GINT_TO_POINTER(webkit_settings_get_hardware_acceleration_policy(settings)));
  auto apply = +[](GdkScreen* screen, gpointer p) {
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(p));
    const auto policy = gdk_screen_is_composited(screen)
                            ? static_cast<WebKitHardwareAccelerationPolicy>(GPOINTER_TO_INT(
                                  g_object_get_data(G_OBJECT(settings), "hg-default-acceleration")))
                            : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    if (webkit_settings_get_hardware_acceleration_policy(settings) != policy) {
      webkit_settings_set_hardware_acceleration_policy(settings, policy);
    }
  };
  GdkScreen* screen = gdk_screen_get_default();
  apply(screen, view);
  g_signal_connect_object(screen, "composited-changed", G_CALLBACK(apply), view, GConnectFlags{});
}

// The application's icon at `size` pixels, from the icon embedded in the context.
GdkPixbuf* app_icon_pixbuf(const context::AppContext& ctx, int size) {
  const context::Icon& icon = ctx.app_icon ? *ctx.app_icon : ctx.default_window_icon;
  if (!icon.rgba) return nullptr;
  GdkPixbuf* raw = gdk_pixbuf_new_from_data(
      icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
  if (static_cast<int>(icon.width) == size) return raw;
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(raw, size, size, GDK_INTERP_BILINEAR);
  g_object_unref(raw);
  return scaled;
}

void editing(Shell::Impl* impl, const char* command) {
  webkit_web_view_execute_editing_command(impl->view, command);
}

GtkWidget* build_menu_bar(Shell::Impl* impl) {
  GtkWidget* bar = gtk_menu_bar_new();
  auto* d = static_cast<gpointer>(impl);
  GtkAccelGroup* accels = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(impl->window), accels);
  g_object_unref(accels);  // the window keeps it

  GtkWidget* app = add_submenu(bar, impl->ctx.config.product_name.c_str());
  add_item(app, "_About", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
             auto* s = static_cast<Shell::Impl*>(p);
             GdkPixbuf* logo = app_icon_pixbuf(s->ctx, 64);
             gtk_show_about_dialog(GTK_WINDOW(s->window), "program-name",
                                   s->ctx.config.product_name.c_str(), "version",
                                   s->ctx.config.version.c_str(), "comments",
                                   s->ctx.package.description.c_str(), "logo", logo, nullptr);
             if (logo) g_object_unref(logo);
           }),
           d);
  add_separator(app);
  add_item(app, "Services", nullptr, nullptr, false);  // a macOS facility
  add_separator(app);
  add_item(app, "_Hide", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
             gtk_window_iconify(GTK_WINDOW(static_cast<Shell::Impl*>(p)->window));
           }),
           d);
  add_item(app, "Hide Others", nullptr, nullptr, false);  // a macOS facility
  add_separator(app);
  add_item(app, "_Quit", G_CALLBACK(+[](GtkMenuItem*, gpointer) { gtk_main_quit(); }), d, true,
           accels, "<Primary>q");

  auto close_window = G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
    gtk_window_close(GTK_WINDOW(static_cast<Shell::Impl*>(p)->window));
  });
  GtkWidget* file = add_submenu(bar, "_File");
  add_item(file, "_Close Window", close_window, d, true, accels, "<Primary>w");

  GtkWidget* edit = add_submenu(bar, "_Edit");
  add_item(edit, "_Undo", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
             editing(static_cast<Shell::Impl*>(p), WEBKIT_EDITING_COMMAND_UNDO);
           }),
           d, true, accels, "<Primary>z");
  add_item(edit, "_Redo", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
             editing(static_cast<Shell::Impl*>(p), WEBKIT_EDITING_COMMAND_REDO);
           }),
           d, true, accels, "<Primary><Shift>z");
  add_separator(edit);
  add_item(edit, "Cu_t", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
             editing(static_cast<Shell::Impl*>(p), WEBKIT_EDITING_COMMAND_CUT);
           }),
           d, true, accels, "<Primary>x");
  add_item(edit, "_Copy", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
             editing(static_cast<Shell::Impl*>(p), WEBKIT_EDITING_COMMAND_COPY);
           }),
           d, true, accels, "<Primary>c");
  add_item(edit, "_Paste", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
             editing(static_cast<Shell::Impl*>(p), WEBKIT_EDITING_COMMAND_PASTE);
           }),
           d, true, accels, "<Primary>v");
  add_item(edit, "Select _All", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
             editing(static_cast<Shell::Impl*>(p), WEBKIT_EDITING_COMMAND_SELECT_ALL);
           }),
           d, true, accels, "<Primary>a");

  GtkWidget* view = add_submenu(bar, "_View");
  add_item(view, "_Full Screen", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
             auto* s = static_cast<Shell::Impl*>(p);
             s->fullscreen = !s->fullscreen;
             if (s->fullscreen) {
               gtk_window_fullscreen(GTK_WINDOW(s->window));
             } else {
               gtk_window_unfullscreen(GTK_WINDOW(s->window));
             }
           }),
           d, true, accels, "F11");

  GtkWidget* window = add_submenu(bar, "_Window");
  add_item(window, "Mi_nimize", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
             gtk_window_iconify(GTK_WINDOW(static_cast<Shell::Impl*>(p)->window));
           }),
           d, true, accels, "<Primary>m");
  add_item(window, "_Maximize", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
             GtkWindow* w = GTK_WINDOW(static_cast<Shell::Impl*>(p)->window);
             if (gtk_window_is_maximized(w)) {
               gtk_window_unmaximize(w);
             } else {
               gtk_window_maximize(w);
             }
           }),
           d);
  add_separator(window);
  // Ctrl+W is bound once, in File; here it is only shown.
  GtkWidget* close_again = add_item(window, "_Close Window", close_window, d);
  gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(close_again))), GDK_KEY_w,
                            GDK_CONTROL_MASK);

  // Help has no entries: a title without a menu, greyed out as GTK shows an empty menu,
  // rather than a drop-down that opens as an empty column.
  GtkWidget* help = gtk_menu_item_new_with_mnemonic("_Help");
  gtk_widget_set_sensitive(help, FALSE);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), help);
  return bar;
}

}  // namespace

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Shell::~Shell() {
  if (impl_->emitter) impl_->emitter->detach();
  if (impl_->drops) impl_->drops->detach();
}

Result<std::unique_ptr<Shell>> Shell::build(Builder builder, context::AppContext ctx) {
  // Before GTK opens the display. A window under test automation keeps the library's default
  // drawing (see follow_compositing).
  std::vector<std::string> own_environment;
  if (!builder.automation && x11_screen_without_compositor()) own_environment = skip_gl_probes();
  if (!gtk_init_check(nullptr, nullptr)) {
    return make_error("failed to initialise GTK: cannot open display '" +
                      std::string(g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "") + "'");
  }
  if (ctx.config.windows.size() != 1) return make_error("exactly one window is configured");
  auto impl = std::make_unique<Impl>(std::move(ctx));
  Impl* s = impl.get();
  s->builder = std::move(builder);
  s->own_environment = std::move(own_environment);
  s->main_thread = std::this_thread::get_id();
  s->plugins = std::make_unique<PluginHost>(s->ctx, *s);
  for (const auto& p : s->builder.plugins) s->plugins->register_plugin(p);
  s->emitter = std::make_shared<ShellEmitter>(s);
  s->emitter->set_self(s->emitter);

  // Local storage must outlive restarts: a data manager rooted in the user's data folder.
  auto data_root = sync::user_data_dir();
  const std::filesystem::path base =
      (data_root ? *data_root : std::filesystem::temp_directory_path()) /
      s->ctx.config.identifier;
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", (base / "data").c_str(), "base-cache-directory",
      (base / "cache").c_str(), nullptr);
  s->web_context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  webkit_web_context_register_uri_scheme(s->web_context, kScheme, on_scheme_request, s, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(s->web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandlerName,
                                                                         nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::hushgrain", G_CALLBACK(on_invoke), s);

#ifdef HG_AUTOMATION
  if (s->builder.automation) {
    webkit_web_context_set_automation_allowed(s->web_context, TRUE);
    g_signal_connect(
        s->web_context, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer p) {
          auto* self = static_cast<Impl*>(p);
          WebKitApplicationInfo* info = webkit_application_info_new();
          webkit_application_info_set_name(info, self->ctx.config.product_name.c_str());
          webkit_application_info_set_version(info, 0, 1, 0);
          webkit_automation_session_set_application_info(session, info);
          webkit_application_info_unref(info);
          g_signal_connect(session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer q) -> WebKitWebView* {
                             return static_cast<Impl*>(q)->view;
                           }),
                           p);
        }),
        s);
  }
#endif

  s->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s->web_context,
                                         "user-content-manager", ucm,
                                         "is-controlled-by-automation", s->builder.automation,
                                         nullptr));
  g_object_unref(ucm);
  // WebDriver's screenshots never finish when the page is drawn without acceleration, so
  // a window under test automation keeps the library's default.
  if (!s->builder.automation) follow_compositing(s->view);

  const context::WindowConfig& wc = s->ctx.config.windows.front();
  s->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(s->window), wc.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(s->window), wc.width, wc.height);
  const auto icon_size = static_cast<int>(s->ctx.default_window_icon.width);
  if (GdkPixbuf* pixbuf = app_icon_pixbuf(s->ctx, icon_size)) {
    gtk_window_set_icon(GTK_WINDOW(s->window), pixbuf);
    g_object_unref(pixbuf);
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), build_menu_bar(s), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(s->view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(s->window), box);
  // After the menu bar has joined the window, so that its F10 handler still runs first.
  g_signal_connect(s->window, "key-press-event", G_CALLBACK(on_window_key_press), nullptr);

  g_signal_connect(s->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                     auto* self = static_cast<Impl*>(p);
                     self->view = nullptr;
                     self->alive.reset();  // posted parses of page calls are dropped
                     self->emitter->detach();
                     self->drops->detach();
                     self->downloads->set_parent(nullptr);
                     gtk_main_quit();
                   }),
                   s);
  g_signal_connect(s->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(s->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer p) {
                     gtk_widget_destroy(static_cast<Impl*>(p)->window);
                   }),
                   s);

  // Test builds may send downloads to a fixed folder so that a test can read them back.
  std::optional<std::filesystem::path> download_folder;
#ifdef HG_AUTOMATION
  if (s->builder.automation && g_getenv("HG_DOWNLOAD_DIR")) download_folder = g_getenv("HG_DOWNLOAD_DIR");
#endif
  s->downloads =
      std::make_unique<Downloads>(s->web_context, GTK_WINDOW(s->window), std::move(download_folder));
  s->drops = std::make_unique<FileDrops>(s->view);
  keep_empty_page_writes_as_text();

  const std::string page = std::string(kOrigin) + "/" + wc.url;
  webkit_web_view_load_uri(s->view, page.c_str());
  gtk_widget_show_all(s->window);
  gtk_widget_grab_focus(GTK_WIDGET(s->view));
  return std::unique_ptr<Shell>(new Shell(std::move(impl)));
}

void Shell::run() { gtk_main(); }

}  // namespace hg::platform
