#include "platform/app_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "base/user_dirs.hpp"
#include "platform/asset_scheme.hpp"
#include "platform/bridge.hpp"
#include "platform/clipboard.hpp"
#include "platform/downloads.hpp"
#include "platform/file_drops.hpp"
#include "platform/glib_calls.hpp"
#include "platform/glib_handles.hpp"
#include "platform/graphics.hpp"
#include "platform/menu.hpp"
#include "platform/plugins.hpp"
#include "shell/tail.hpp"

namespace hg::platform {

// The window's state, main thread only unless a member says otherwise. Its parts (the page's
// scheme, the bridge, the menu, downloads and drops) each get only what they use.
struct AppWindow::Impl : public Desktop {
  context::AppContext ctx;
  Builder builder;
  std::unique_ptr<PluginHost> plugins;
  std::thread::id main_thread;
  GtkWidget* window = nullptr;  // owned by the toolkit, as every toplevel
  WebKitWebView* view = nullptr;
  // Declared before what refers to it, so that those go first.
  AssetScheme scheme{ctx.assets};
  glib::Object<WebKitWebContext> web_context;
  std::shared_ptr<PageEmitter> emitter;
  std::unique_ptr<Downloads> downloads;
  std::unique_ptr<FileDrops> drops;
  PageCalls calls{[this](Result<shell::BridgeMessage> message, PendingReply pending) {
    handle_invoke(std::move(message), std::move(pending));
  }};
  std::vector<std::string> own_environment;  // set for this process only (see skip_gl_probes)
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);  // main thread only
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

namespace {

// Navigations that would leave the application's page are refused (see stays_in_app).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // The page's generated files are only ever downloads. WebKit drops a download name it
    // finds unsafe (one with a line feed) and then shows the file in place of the page.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (uri && g_str_has_prefix(uri, "blob:") &&
        webkit_response_policy_decision_is_main_frame_main_resource(response)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    return FALSE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (stays_in_app(uri ? uri : "")) return FALSE;  // WebKit's own handling
  webkit_policy_decision_ignore(decision);
  return TRUE;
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
  const auto library_default = webkit_settings_get_hardware_acceleration_policy(settings);
  auto apply = [settings, library_default](GdkScreen* screen) {
    const auto policy = gdk_screen_is_composited(screen)
                            ? library_default
                            : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    if (webkit_settings_get_hardware_acceleration_policy(settings) != policy) {
      webkit_settings_set_hardware_acceleration_policy(settings, policy);
    }
  };
  GdkScreen* screen = gdk_screen_get_default();
  apply(screen);
  // The screen outlives the view: the handler goes with the view (and its settings).
  glib::connect_while(screen, "composited-changed", view, std::move(apply));
}

// How long the page may leave its web process unanswered before that process is ended and
// the page loaded afresh. WebKit itself waits about 3 s before it calls a process unresponsive.
// The longest legitimate block known is laying out a text of several megabytes in a text box:
// seconds on a quiet machine, several times that on a busy one. Half a minute is well past
// that, and still short enough that a user is not left looking at a frozen window for long.
constexpr guint kUnresponsiveSeconds = 30;

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "the web process crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "the web process exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      break;
  }
  return "the web process was ended";
}

// A window whose web process has gone shows nothing and answers nothing, and WebKit starts no
// new process by itself: the page is loaded again instead (its state is lost). A page that
// stops answering for long is treated the same way.
void watch_web_process(AppWindow::Impl* s) {
  glib::connect(s->view, "web-process-terminated",
                [s](WebKitWebView*, WebKitWebProcessTerminationReason reason) {
                  // Ended on purpose: by the unresponsive-page timer, which reloads itself.
                  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
                  s->reload_page(termination_text(reason));
                });
  glib::connect(s->view, "notify::is-web-process-responsive", [s](GObject*, GParamSpec*) {
    if (webkit_web_view_get_is_web_process_responsive(s->view)) {
      if (s->unresponsive_timer) g_source_remove(s->unresponsive_timer);
      s->unresponsive_timer = 0;
      return;
    }
    if (s->unresponsive_timer) return;
    s->unresponsive_timer = glib::post_after_seconds(kUnresponsiveSeconds, [s] {
      s->unresponsive_timer = 0;
      if (!s->view) return;
      webkit_web_view_terminate_web_process(s->view);
      s->reload_page("the page did not answer for " + std::to_string(kUnresponsiveSeconds) + " s");
    });
  });
}

// The menu bar and the native dialogs take the page's theme: a script in a world of its own
// (the page cannot see it) watches the root element's "dark" class and tells the window, which
// sets GTK's dark-variant preference. WebKit reports that preference to the page as its colour
// scheme, which agrees with what the page shows.
constexpr const char* kShellWorld = "hushgrain-shell";
constexpr const char* kThemeWatch = R"((() => {
  const root = document.documentElement;
  let last = null;
  const tell = () => {
    const dark = root.classList.contains("dark");
    if (dark === last) return;
    last = dark;
    window.webkit.messageHandlers.theme.postMessage(dark);
  };
  new MutationObserver(tell).observe(root, { attributes: true, attributeFilter: ["class"] });
  tell();
})();)";

void follow_page_theme(WebKitUserContentManager* ucm) {
  glib::connect(
      ucm, "script-message-with-reply-received::theme",
      [](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply) -> gboolean {
        const gboolean dark = jsc_value_to_boolean(value);
        GtkSettings* settings = gtk_settings_get_default();
        gboolean now = FALSE;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &now, nullptr);
        if (now != dark) {
          g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
        }
        glib::Object<JSCValue> none(jsc_value_new_null(jsc_value_get_context(value)));
        webkit_script_message_reply_return_value(reply, none.get());
        return TRUE;
      });
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "theme", kShellWorld);
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kThemeWatch, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
      kShellWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}

// The page's file input opens the native open dialog, as WebKit's own handler does, but the
// dialog is let go only after the event that answered it: WebKit's handler destroyed it while
// GTK was still handing that event (Return in the dialog) to its focused widget, which then
// printed a Gtk-CRITICAL each time.
gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  const bool multiple = webkit_file_chooser_request_get_select_multiple(request);
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(multiple ? "Select Files" : "Select File",
                                  gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
                                  GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request)) {
    gtk_file_chooser_set_filter(chooser, filter);
  }
  if (const gchar* const* selected = webkit_file_chooser_request_get_selected_files(request);
      selected && selected[0]) {
    gtk_file_chooser_select_filename(chooser, selected[0]);
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  glib::connect(
      dialog, "response", [request = glib::ref(request)](GtkNativeDialog* d, gint response) {
        if (response == GTK_RESPONSE_ACCEPT) {
          GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
          std::vector<const gchar*> files;
          for (GSList* n = names; n; n = n->next) files.push_back(static_cast<gchar*>(n->data));
          files.push_back(nullptr);
          webkit_file_chooser_request_select_files(request.get(), files.data());
          g_slist_free_full(names, g_free);
        } else {
          webkit_file_chooser_request_cancel(request.get());
        }
        // Dropped once GTK has finished with the event that answered it.
        glib::post([dialog = glib::Object<GtkNativeDialog>(d)] {}, G_PRIORITY_DEFAULT_IDLE);
      });
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return TRUE;
}

// The application's icon at `size` pixels, from the icon embedded in the context.
glib::Object<GdkPixbuf> app_icon_pixbuf(const context::AppContext& ctx, int size) {
  const context::Icon& icon = ctx.app_icon ? *ctx.app_icon : ctx.default_window_icon;
  if (!icon.rgba) return nullptr;
  glib::Object<GdkPixbuf> raw(gdk_pixbuf_new_from_data(
      icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
  if (static_cast<int>(icon.width) == size) return raw;
  return glib::Object<GdkPixbuf>(
      gdk_pixbuf_scale_simple(raw.get(), size, size, GDK_INTERP_BILINEAR));
}

}  // namespace

bool stays_in_app(std::string_view uri) {
  const std::string page = std::string(kOrigin) + "/";
  return uri.starts_with(page) || uri.starts_with("blob:" + page) || uri == "about:blank" ||
         uri == "about:srcdoc";
}

Status AppWindow::Impl::open_uri(const std::string& uri) {
  glib::Error error;
  // What this process set for itself only is not handed on to the program it starts.
  glib::Object<GAppLaunchContext> launch(g_app_launch_context_new());
  for (const auto& name : own_environment)
    g_app_launch_context_unsetenv(launch.get(), name.c_str());
  if (!g_app_info_launch_default_for_uri(uri.c_str(), launch.get(), glib::out(error))) {
    return make_error(error ? error->message : "could not open " + uri);
  }
  return ok_status();
}

void AppWindow::Impl::reload_page(const std::string& reason) {
  if (!view) return;  // the window is closing
  if (unresponsive_timer) g_source_remove(unresponsive_timer);
  unresponsive_timer = 0;
  // One line, so that a user or a test log shows why the page started over.
  std::fprintf(stderr, "page lost (%s): loading it again\n", reason.c_str());
  plugins->forget_listeners();  // registered by the page that is gone
  // The new page knows no tail id of the old one, so nothing could stop those followers.
  shell::stop_all_tails();
  // After the signal's own handling: WebKit starts a new web process for the new load.
  glib::post([this, window = std::weak_ptr<bool>(alive)] {
    if (window.expired() || !view) return;  // window gone
    webkit_web_view_load_uri(view, page_uri().c_str());
  });
}

void AppWindow::Impl::deliver(const std::string& event, const nlohmann::json& payload) {
  if (emitter) emitter->deliver_now(event, payload);
}

void AppWindow::Impl::handle_invoke(Result<shell::BridgeMessage> message, PendingReply pending) {
  if (!message) {
    pending.send(Result<nlohmann::json>(make_error(message.error())));
    return;
  }
  const std::string cmd = std::move(message.value().cmd);
  nlohmann::json args = std::move(message.value().args);
  if (cmd.starts_with("plugin:")) {
    pending.send(plugins->invoke(cmd, args, caller()));
    return;
  }
  // The resolver keeps its callback in a std::function, which must be copyable: the one reply
  // is shared from here on.
  auto shared = std::make_shared<PendingReply>(std::move(pending));
  shell::Resolver resolver([main = main_thread, shared](Result<nlohmann::json> r) {
    answer_on_main(main, shared, std::move(r));
  });
  const bool known = builder.command_handler(
      shell::Invocation{cmd, std::move(args), std::move(resolver), emitter});
  if (!known) shared->send(Result<nlohmann::json>(make_error(shell::command_not_found(cmd))));
}

std::string AppWindow::Impl::page_uri() const {
  return std::string(kOrigin) + "/" + ctx.config.windows.front().url;
}

context::Caller AppWindow::Impl::caller() const {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  const std::string page = uri ? uri : "";
  return context::Caller{"main", "main", page.starts_with(std::string(kOrigin) + "/")};
}

AppWindow::AppWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The state then goes in reverse order of its members: the downloads and drops let go of the
// web context and the view before the context's own reference is dropped. A window still open
// (the user quit from the menu) stays the toolkit's, with the view's reference to the context.
AppWindow::~AppWindow() {
  if (impl_->emitter) impl_->emitter->detach();
  if (impl_->drops) impl_->drops->detach();
  impl_->scheme.set_drops(nullptr);
}

Result<std::unique_ptr<AppWindow>> AppWindow::build(Builder builder, context::AppContext ctx) {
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

  // Local storage must outlive restarts: a data manager rooted in the user's data folder.
  auto data_root = user_data_dir();
  const std::filesystem::path base =
      (data_root ? *data_root : std::filesystem::temp_directory_path()) / s->ctx.config.identifier;
  glib::Object<WebKitWebsiteDataManager> data_manager(
      webkit_website_data_manager_new("base-data-directory", (base / "data").c_str(),
                                      "base-cache-directory", (base / "cache").c_str(), nullptr));
  s->web_context.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  s->scheme.register_on(s->web_context.get());

  glib::Object<WebKitUserContentManager> ucm(webkit_user_content_manager_new());
  connect_bridge(ucm.get(), s->calls);
  follow_page_theme(ucm.get());

#ifdef HG_AUTOMATION
  if (s->builder.automation) {
    webkit_web_context_set_automation_allowed(s->web_context.get(), TRUE);
    glib::connect(s->web_context.get(), "automation-started",
                  [s](WebKitWebContext*, WebKitAutomationSession* session) {
                    glib::ApplicationInfo info(webkit_application_info_new());
                    webkit_application_info_set_name(info.get(),
                                                     s->ctx.config.product_name.c_str());
                    webkit_application_info_set_version(info.get(), 0, 1, 0);
                    webkit_automation_session_set_application_info(session, info.get());
                    glib::connect(session, "create-web-view",
                                  [s](WebKitAutomationSession*) { return s->view; });
                  });
  }
#endif

  s->view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", s->web_context.get(), "user-content-manager", ucm.get(),
      "is-controlled-by-automation", s->builder.automation, nullptr));
  // WebDriver's screenshots never finish when the page is drawn without acceleration, so
  // a window under test automation keeps the library's default.
  if (!s->builder.automation) follow_compositing(s->view);
  s->emitter = std::make_shared<PageEmitter>(s->view, *s->plugins);
  s->emitter->set_self(s->emitter);

  const context::WindowConfig& wc = s->ctx.config.windows.front();
  s->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(s->window), wc.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(s->window), wc.width, wc.height);
  const auto icon_size = static_cast<int>(s->ctx.default_window_icon.width);
  if (glib::Object<GdkPixbuf> pixbuf = app_icon_pixbuf(s->ctx, icon_size)) {
    gtk_window_set_icon(GTK_WINDOW(s->window), pixbuf.get());
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(
      GTK_BOX(box),
      build_menu_bar(GTK_WINDOW(s->window), s->view, s->ctx, app_icon_pixbuf(s->ctx, 64)), FALSE,
      FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(s->view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(s->window), box);
  // After the menu bar has joined the window, so that its F10 handler still runs first.
  g_signal_connect(s->window, "key-press-event", G_CALLBACK(on_window_key_press), nullptr);

  glib::connect(s->window, "destroy", [s](GtkWidget*) {
    s->view = nullptr;
    if (s->unresponsive_timer) g_source_remove(s->unresponsive_timer);
    s->unresponsive_timer = 0;
    s->alive.reset();
    s->calls.stop();  // posted parses of page calls are dropped
    s->emitter->detach();
    s->drops->detach();
    s->downloads->set_parent(nullptr);
    gtk_main_quit();
  });
  g_signal_connect(s->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  // Under test automation the driver answers file choosers itself.
  if (!s->builder.automation) {
    g_signal_connect(s->view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
  }
  glib::connect(s->view, "close", [s](WebKitWebView*) { gtk_widget_destroy(s->window); });

  // Test builds may send downloads to a fixed folder so that a test can read them back.
  std::optional<std::filesystem::path> download_folder;
#ifdef HG_AUTOMATION
  if (s->builder.automation && g_getenv("HG_DOWNLOAD_DIR"))
    download_folder = g_getenv("HG_DOWNLOAD_DIR");
#endif
  s->downloads = std::make_unique<Downloads>(s->web_context.get(), GTK_WINDOW(s->window),
                                             std::move(download_folder));
  s->drops = std::make_unique<FileDrops>(s->view);
  s->scheme.set_drops(s->drops.get());
  keep_empty_page_writes_as_text();

  watch_web_process(s);
  webkit_web_view_load_uri(s->view, s->page_uri().c_str());
  gtk_widget_show_all(s->window);
  gtk_widget_grab_focus(GTK_WIDGET(s->view));
  return std::unique_ptr<AppWindow>(new AppWindow(std::move(impl)));
}

void AppWindow::run() { gtk_main(); }

}  // namespace hg::platform
