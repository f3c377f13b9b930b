#pragma once
// Files dropped on the window from other applications. WebKitGTK delivers the page's drag
// and drop events for such a drop but keeps dataTransfer.files empty (file access from drag
// data is switched off in the engine on this platform), so the page could never read a
// dropped file. This bridge takes the drop's file address natively, reads the first local
// file off the main thread, and hands it to the page as the drop it expected: a dragover and,
// when the page accepts it, a drop event at the drop point whose dataTransfer.files holds the
// file. The bytes travel through the page's own scheme (one fetch of a one-time address),
// never inside script text.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/glib_handles.hpp"

namespace hg::platform {

// The first address of a text/uri-list that names a local file, as a path. Blank lines and
// comment lines ("#...") are skipped, as are addresses of other schemes.
std::optional<std::string> first_local_file(const std::vector<std::string>& uris);

// One dropped file waiting for the page to fetch it. Holds at most one: a newer drop replaces
// an older one, and fetching it once removes it.
class DroppedFileStore {
 public:
  struct File {
    std::string bytes;
    std::string mime;
  };
  // Stores `file` and returns the path under which the page fetches it.
  std::string put(File file);
  // The file stored under `path`, removed from the store; none for any other path.
  std::optional<File> take(std::string_view path);
  static bool is_drop_path(std::string_view path);

 private:
  std::string path_;
  File file_;
};

class FileDrops {
 public:
  explicit FileDrops(WebKitWebView* view);
  ~FileDrops();
  FileDrops(const FileDrops&) = delete;
  FileDrops& operator=(const FileDrops&) = delete;

  // The scheme handler's share: the dropped file's bytes for its one-time path.
  std::optional<DroppedFileStore::File> take(std::string_view path) { return store_.take(path); }
  // Stops delivering once the window is gone.
  void detach() { view_ = nullptr; }

 private:
  struct Drop {
    glib::Object<GdkDragContext> context;
    double x = 0, y = 0;
  };
  gboolean on_drop_emitted(GSignalInvocationHint*, guint n, const GValue* values);
  void on_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
               guint);
  void maybe_start();
  void read(const std::string& path, double x, double y);
  void deliver(const std::string& name, DroppedFileStore::File file, double x, double y);

  WebKitWebView* view_;
  gulong hook_ = 0;
  guint drop_signal_ = 0;
  DroppedFileStore store_;
  // The address list of the drag in progress (WebKit asks for it while the drag moves) and the
  // drop, once it happened; either may come first.
  glib::Object<GdkDragContext> uris_context_;
  std::vector<std::string> uris_;
  std::optional<Drop> drop_;
  std::uint64_t generation_ = 0;  // a newer drop wins over a slower read of an older one
  glib::Object<GCancellable> cancellable_;
};

}  // namespace hg::platform
