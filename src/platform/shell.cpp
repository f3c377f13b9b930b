#include "platform/shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/plugins.hpp"
#include "shell/bridge_message.hpp"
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

}  // namespace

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
  void send(const Result<json>& result) {
    if (result) {
      // As JSON text: the page parses it, keeping member order (the redact answer has
      // "redacted" before "total") that a converted object would not keep across processes.
      const std::string text = result.value().dump(-1, ' ', false, json::error_handler_t::replace);
      JSCValue* value = jsc_value_new_string(js, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(reply, result.error().c_str());
    }
  }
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
  bool fullscreen = false;

  explicit Impl(context::AppContext c) : ctx(std::move(c)) {}

  Status open_uri(const std::string& uri) override {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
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

  void handle_invoke(const std::string& text, std::shared_ptr<PendingReply> pending);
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
  if (std::this_thread::get_id() == main_thread) {
    pending->send(result);
    return;
  }
  // A task's answer (sync_rules) travels back to the main thread.
  struct Posted {
    std::shared_ptr<PendingReply> pending;
    Result<json> result;
  };
  auto* posted = new Posted{std::move(pending), std::move(result)};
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

void Shell::Impl::handle_invoke(const std::string& text, std::shared_ptr<PendingReply> pending) {
  auto message = shell::parse_bridge_message(text);  // nesting limited; args moved, not copied
  if (!message) {
    pending->send(make_error(message.error()));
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
  if (!known) pending->send(make_error(shell::command_not_found(cmd)));
}

namespace {

gboolean on_invoke(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                   gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  char* text = jsc_value_to_string(value);
  impl->handle_invoke(text ? text : "", pending);
  g_free(text);
  return TRUE;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  std::string key = percent_decode(webkit_uri_scheme_request_get_path(request));
  if (key.empty() || key == "/") key = "/index.html";
  auto bytes = impl->ctx.assets ? impl->ctx.assets->get(key) : std::nullopt;
  if (!bytes) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such asset: %s", key.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize size = bytes->size();
  GBytes* body = g_bytes_new(bytes->data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  const char* type = content_type_for(key);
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
GtkWidget* add_item(GtkWidget* menu, const char* label, GCallback cb, gpointer data,
                    bool sensitive = true) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  if (cb) g_signal_connect(item, "activate", cb, data);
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

void editing(Shell::Impl* impl, const char* command) {
  webkit_web_view_execute_editing_command(impl->view, command);
}

GtkWidget* build_menu_bar(Shell::Impl* impl) {
  GtkWidget* bar = gtk_menu_bar_new();
  auto* d = static_cast<gpointer>(impl);

  GtkWidget* app = add_submenu(bar, impl->ctx.config.product_name.c_str());
  add_item(app, "_About", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
             auto* s = static_cast<Shell::Impl*>(p);
             gtk_show_about_dialog(GTK_WINDOW(s->window), "program-name",
                                   s->ctx.config.product_name.c_str(), "version",
                                   s->ctx.config.version.c_str(), "comments",
                                   s->ctx.package.description.c_str(), nullptr);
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
  add_item(app, "_Quit", G_CALLBACK(+[](GtkMenuItem*, gpointer) { gtk_main_quit(); }), d);

  auto close_window = G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
    gtk_window_close(GTK_WINDOW(static_cast<Shell::Impl*>(p)->window));
  });
  GtkWidget* file = add_submenu(bar, "_File");
  add_item(file, "_Close Window", close_window, d);

  GtkWidget* edit = add_submenu(bar, "_Edit");
  add_item(edit, "_Undo", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
             editing(static_cast<Shell::Impl*>(p), WEBKIT_EDITING_COMMAND_UNDO);
           }),
           d);
  add_item(edit, "_Redo", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
             editing(static_cast<Shell::Impl*>(p), WEBKIT_EDITING_COMMAND_REDO);
           }),
           d);
  add_separator(edit);
  add_item(edit, "Cu_t", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
             editing(static_cast<Shell::Impl*>(p), WEBKIT_EDITING_COMMAND_CUT);
           }),
           d);
  add_item(edit, "_Copy", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
             editing(static_cast<Shell::Impl*>(p), WEBKIT_EDITING_COMMAND_COPY);
           }),
           d);
  add_item(edit, "_Paste", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
             editing(static_cast<Shell::Impl*>(p), WEBKIT_EDITING_COMMAND_PASTE);
           }),
           d);
  add_item(edit, "Select _All", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
             editing(static_cast<Shell::Impl*>(p), WEBKIT_EDITING_COMMAND_SELECT_ALL);
           }),
           d);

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
           d);

  GtkWidget* window = add_submenu(bar, "_Window");
  add_item(window, "Mi_nimize", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
             gtk_window_iconify(GTK_WINDOW(static_cast<Shell::Impl*>(p)->window));
           }),
           d);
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
  add_item(window, "_Close Window", close_window, d);

  add_submenu(bar, "_Help");
  return bar;
}

}  // namespace

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Shell::~Shell() {
  if (impl_->emitter) impl_->emitter->detach();
}

Result<std::unique_ptr<Shell>> Shell::build(Builder builder, context::AppContext ctx) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return make_error("failed to initialise GTK: cannot open display '" +
                      std::string(g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "") + "'");
  }
  if (ctx.config.windows.size() != 1) return make_error("exactly one window is configured");
  auto impl = std::make_unique<Impl>(std::move(ctx));
  Impl* s = impl.get();
  s->builder = std::move(builder);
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

  const context::WindowConfig& wc = s->ctx.config.windows.front();
  s->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(s->window), wc.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(s->window), wc.width, wc.height);
  if (s->ctx.default_window_icon.rgba) {
    const auto& icon = s->ctx.default_window_icon;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(s->window), pixbuf);
    g_object_unref(pixbuf);
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), build_menu_bar(s), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(s->view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(s->window), box);

  g_signal_connect(s->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                     auto* self = static_cast<Impl*>(p);
                     self->view = nullptr;
                     self->emitter->detach();
                     gtk_main_quit();
                   }),
                   s);
  g_signal_connect(s->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer p) {
                     gtk_widget_destroy(static_cast<Impl*>(p)->window);
                   }),
                   s);

  const std::string page = std::string(kOrigin) + "/" + wc.url;
  webkit_web_view_load_uri(s->view, page.c_str());
  gtk_widget_show_all(s->window);
  gtk_widget_grab_focus(GTK_WIDGET(s->view));
  return std::unique_ptr<Shell>(new Shell(std::move(impl)));
}

void Shell::run() { gtk_main(); }

}  // namespace hg::platform
