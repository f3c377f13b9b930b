#pragma once
// Downloads started by the page (a generated file handed to the web view, such as "Save as…"):
// the user chooses where each one goes in the native save dialog, with the suggested name
// filled in and the dialog's own confirmation before an existing file is replaced. Cancelling
// the dialog cancels the download; a failed write is reported in a native message.
//
// WebKit writes a download of a blob: address over an existing file whatever the download's
// allow-overwrite setting says, and a failed write would leave a half-written file in place of
// the one the user chose to replace. So the web view writes into a fresh temporary file beside
// the destination, which is moved into place only when the download has finished, replacing a
// file only when the dialog confirmed it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/glib_handles.hpp"

namespace hg::platform {

// The longest file name Linux file systems take, in bytes.
inline constexpr std::size_t kLongestFileName = 255;

// The file name to save under, from the name the page suggested, made safe as browsers do:
// path separators and control characters become "_", a leading dot becomes "_" (the file stays
// visible), a name of dots only or an empty one is "download", and a name too long for the
// file system is shortened before its extension, never inside a UTF-8 character.
std::string download_file_name(std::string_view suggested);

// The `n`th other name for a file when `name` is taken, as browsers number them: "a (1).txt",
// "a (2).txt"; `name` itself for 0. Shortened like download_file_name() to stay a valid name.
std::string numbered_file_name(std::string_view name, unsigned n);

// Moves the finished file `from` to `to` (same folder). Replaces an existing `to` only when
// `replace` is set; otherwise fails with the system's "File exists" text when `to` exists, also
// when it appeared a moment ago.
Status move_into_place(const std::filesystem::path& from, const std::filesystem::path& to,
                       bool replace);

class Downloads {
 public:
  // `fixed_folder` (test builds only) replaces the dialog: every download goes there under
  // its suggested name, numbered when that is taken (see numbered_file_name), and never
  // replaces an existing file. `context` must outlive this.
  Downloads(WebKitWebContext* context, GtkWindow* parent,
            std::optional<std::filesystem::path> fixed_folder);
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // The window the dialogs belong to; null once it is gone.
  void set_parent(GtkWindow* parent) { parent_ = parent; }

  struct Job;

 private:
  void on_started(WebKitWebContext*, WebKitDownload* download);
  gboolean on_decide(WebKitDownload* download, gchar* suggested);
  void on_failed(WebKitDownload* download, GError* error);
  void on_finished(WebKitDownload* download);
  void ask_destination(WebKitDownload* download, const std::string& name);
  void start_writing(WebKitDownload* download, const std::filesystem::path& destination,
                     bool replace);
  void report_failure(const std::string& name, const std::string& reason,
                      const std::filesystem::path& destination);

  WebKitWebContext* context_;
  gulong started_ = 0;  // our "download-started" handler on context_
  GtkWindow* parent_;
  std::optional<std::filesystem::path> fixed_folder_;
  std::string last_folder_;  // where the user saved last, offered first next time
};

}  // namespace hg::platform
