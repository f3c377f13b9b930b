#include "platform/file_drops.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/glib_calls.hpp"

namespace hg::platform {
namespace {

constexpr std::string_view kDropPrefix = "/.hearth/dropped/";

// Fetches the file from its one-time address and dispatches the drop the page listens for.
// The drop follows only when the element under the point accepted the dragover, as a real
// drop does. Called with the arguments as one JSON array: no file name can end a string or
// the script.
constexpr const char* kDeliverDrop = R"js(((x, y, path, name, type) => {
  fetch(path).then((r) => {
    if (!r.ok) throw new Error("dropped file unavailable");
    return r.blob();
  }).then((blob) => {
    const data = new DataTransfer();
    data.items.add(new File([blob], name, { type }));
    const target = document.elementFromPoint(x, y) || document.body;
    const init = { bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y,
                   dataTransfer: data };
    if (!target.dispatchEvent(new DragEvent("dragover", init))) {
      target.dispatchEvent(new DragEvent("drop", init));
    }
  }).catch((e) => console.warn(e));
}))js";

std::string drop_script(const std::string& path, const std::string& name, const std::string& mime,
                        double x, double y) {
  const nlohmann::json args = {x, y, path, name, mime};
  // Non-ASCII escaped, invalid UTF-8 replaced.
  const std::string list = args.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  return std::string(kDeliverDrop) + "(..." + list + ");";
}

}  // namespace

std::optional<std::string> first_local_file(const std::vector<std::string>& uris) {
  for (const auto& uri : uris) {
    if (uri.empty() || uri.front() == '#') continue;
    glib::String host;
    glib::String path(g_filename_from_uri(uri.c_str(), glib::out(host), nullptr));
    // file://HOST/... names a file on another machine.
    const bool local = !host || g_ascii_strcasecmp(host.get(), "localhost") == 0;
    if (!path || !local) continue;
    return std::string(path.get());
  }
  return std::nullopt;
}

std::string DroppedFileStore::put(File file) {
  glib::String id(g_uuid_string_random());
  path_ = std::string(kDropPrefix) + id.get();
  file_ = std::move(file);
  return path_;
}

std::optional<DroppedFileStore::File> DroppedFileStore::take(std::string_view path) {
  if (path_.empty() || path != path_) return std::nullopt;
  path_.clear();
  return std::move(file_);
}

bool DroppedFileStore::is_drop_path(std::string_view path) { return path.starts_with(kDropPrefix); }

FileDrops::FileDrops(WebKitWebView* view) : view_(view), cancellable_(g_cancellable_new()) {
  // The web view's own "drag-drop" handler claims the drop and stops the emission, so the drop
  // is observed through an emission hook, which runs before any handler.
  drop_signal_ = g_signal_lookup("drag-drop", GTK_TYPE_WIDGET);
  hook_ = g_signal_add_emission_hook(
      drop_signal_, 0, glib::member_callback<&FileDrops::on_drop_emitted>, this, nullptr);
  glib::connect<&FileDrops::on_data>(view, "drag-data-received", this);
}

FileDrops::~FileDrops() {
  g_signal_remove_emission_hook(drop_signal_, hook_);
  g_cancellable_cancel(cancellable_.get());
}

gboolean FileDrops::on_drop_emitted(GSignalInvocationHint*, guint n, const GValue* values) {
  if (n < 4 || !view_ || g_value_get_object(&values[0]) != view_) return TRUE;
  auto* context = GDK_DRAG_CONTEXT(g_value_get_object(&values[1]));
  // A drag that started in this window carries what the page itself wrote, not a file the
  // user chose: never read files for it.
  if (gtk_drag_get_source_widget(context)) return TRUE;
  // Widget pixels to the page's CSS pixels.
  const double zoom = webkit_web_view_get_zoom_level(view_);
  drop_ = Drop{glib::ref(context), g_value_get_int(&values[2]) / zoom,
               g_value_get_int(&values[3]) / zoom};
  maybe_start();
  return TRUE;  // keep the hook
}

void FileDrops::on_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                        guint, guint) {
  glib::StringList uris(gtk_selection_data_get_uris(data));
  if (!uris) return;
  std::vector<std::string> list;
  for (gchar** u = uris.get(); *u; ++u) list.emplace_back(*u);
  uris_context_ = glib::ref(context);
  uris_ = std::move(list);
  maybe_start();
}

void FileDrops::maybe_start() {
  if (!drop_ || drop_->context != uris_context_) return;
  const double x = drop_->x, y = drop_->y;
  drop_.reset();
  if (auto path = first_local_file(uris_)) read(*path, x, y);
}

void FileDrops::read(const std::string& path, double x, double y) {
  glib::String display(g_filename_display_basename(path.c_str()));
  glib::Object<GFile> file(g_file_new_for_path(path.c_str()));
  const glib::Completion done =
      glib::when_done([this, generation = ++generation_, name = std::string(display.get()), x, y](
                          GObject* source, GAsyncResult* result) {
        glib::String contents;
        gsize length = 0;
        glib::Error error;
        if (!g_file_load_contents_finish(G_FILE(source), result, glib::out(contents), &length,
                                         nullptr, glib::out(error))) {
          // An unreadable file leaves the page as it was, like a file the page cannot read.
          // Cancelled: the window is gone, and with it this object.
          if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_printerr("dropped file not read: %s\n", error->message);
          }
          return;
        }
        if (generation != generation_) return;  // a newer drop wins
        glib::String type(g_content_type_guess(name.c_str(),
                                               reinterpret_cast<const guchar*>(contents.get()),
                                               std::min<gsize>(length, 4096), nullptr));
        glib::String mime(type ? g_content_type_get_mime_type(type.get()) : nullptr);
        deliver(name,
                DroppedFileStore::File{std::string(contents.get(), length), mime ? mime.get() : ""},
                x, y);
      });
  g_file_load_contents_async(file.get(), cancellable_.get(), done.callback, done.data);
}

void FileDrops::deliver(const std::string& name, DroppedFileStore::File file, double x, double y) {
  if (!view_) return;
  const std::string mime = file.mime;
  const std::string path = store_.put(std::move(file));
  const std::string script = drop_script(path, name, mime, x, y);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

}  // namespace hg::platform
