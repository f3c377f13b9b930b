#include "platform/downloads.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/glib_calls.hpp"

namespace hg::platform {

// One download's state, kept on the download object.
struct Downloads::Job {
  std::string name;                   // the suggested file name
  std::filesystem::path destination;  // where the file goes once written
  std::filesystem::path temporary;    // what the web view writes
  bool replace = false;               // the dialog confirmed replacing an existing file
  bool numbered = false;              // a taken name is numbered, not refused (the fixed folder)
  bool failed = false;
};

namespace {

constexpr const char* kJobKey = "hg-download-job";
// Numbered names tried before a save into the fixed folder gives up.
constexpr unsigned kMostNumbers = 999;

Downloads::Job* job_of(WebKitDownload* download) {
  return glib::owned<Downloads::Job>(download, kJobKey);
}

std::string uri_for(const std::filesystem::path& path) {
  glib::String uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri ? uri.get() : "";
}

std::string default_folder() {
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR)) return downloads;
  return g_get_home_dir();
}

Status errno_error(int err) { return make_error(std::strerror(err)); }

}  // namespace

namespace {

// Where `text` may be cut at or before `limit` bytes without splitting a UTF-8 character.
std::size_t utf8_cut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// The extension kept when a name is shortened or numbered: from its last dot, when that is not
// the first character and what follows is short enough to be an extension.
constexpr std::size_t kLongestExtension = 16;  // bytes, the dot included
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kLongestExtension) {
    return name.size();
  }
  return dot;
}

// `stem` shortened so that stem + tail fits in the longest file name.
std::string fit(std::string_view stem, std::string_view tail) {
  const std::size_t room = kLongestFileName > tail.size() ? kLongestFileName - tail.size() : 0;
  return std::string(stem.substr(0, utf8_cut(stem, room))) + std::string(tail);
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
  std::string name(suggested);
  // Separators would leave the folder; control characters (a line feed) make names that other
  // programs show and handle badly.
  for (char& c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || b < 0x20 || b == 0x7F) c = '_';
  }
  if (name.find_first_not_of('.') == std::string::npos) return "download";  // "", ".", ".."
  // A saved file the user never sees in the folder would look like a lost download.
  if (name.front() == '.') name.front() = '_';
  const std::size_t ext = extension_start(name);
  return fit(std::string_view(name).substr(0, ext), std::string_view(name).substr(ext));
}

std::string numbered_file_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const std::size_t ext = extension_start(name);
  return fit(name.substr(0, ext), " (" + std::to_string(n) + ")" + std::string(name.substr(ext)));
}

Status move_into_place(const std::filesystem::path& from, const std::filesystem::path& to,
                       bool replace) {
  if (replace) return std::rename(from.c_str(), to.c_str()) == 0 ? ok_status() : errno_error(errno);
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return ok_status();
  }
  if (errno != EINVAL && errno != ENOSYS) return errno_error(errno);
  // File systems without the no-replace rename: a hard link fails just as atomically.
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return ok_status();
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return errno_error(errno);
  // Neither (FAT, some network file systems): check, then rename.
  if (g_file_test(to.c_str(), G_FILE_TEST_EXISTS)) return errno_error(EEXIST);
  return std::rename(from.c_str(), to.c_str()) == 0 ? ok_status() : errno_error(errno);
}

Downloads::Downloads(WebKitWebContext* context, GtkWindow* parent,
                     std::optional<std::filesystem::path> fixed_folder)
    : context_(context), parent_(parent), fixed_folder_(std::move(fixed_folder)) {
  started_ = glib::connect<&Downloads::on_started>(context, "download-started", this);
}

Downloads::~Downloads() { g_signal_handler_disconnect(context_, started_); }

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download) {
  glib::set_owned(download, kJobKey, std::make_unique<Job>());
  glib::connect<&Downloads::on_decide>(download, "decide-destination", this);
  glib::connect<&Downloads::on_failed>(download, "failed", this);
  glib::connect<&Downloads::on_finished>(download, "finished", this);
}

gboolean Downloads::on_decide(WebKitDownload* download, gchar* suggested) {
  Job* job = job_of(download);
  job->name = download_file_name(suggested ? suggested : "");
  if (fixed_folder_) {
    job->numbered = true;
    start_writing(download, *fixed_folder_ / job->name, false);
  } else {
    ask_destination(download, job->name);
  }
  return TRUE;  // the download waits until its destination is set
}

void Downloads::ask_destination(WebKitDownload* download, const std::string& name) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "Save File", parent_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_folder(
      chooser, last_folder_.empty() ? default_folder().c_str() : last_folder_.c_str());
  gtk_file_chooser_set_current_name(chooser, name.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);

  // Both the download and the dialog are kept until the dialog answers, and let go then: the
  // dialog holds this handler, so its reference in here must end with the answer.
  glib::connect(
      dialog, "response",
      [this, kept_download = glib::ref(download),
       kept_dialog = glib::Object<GtkFileChooserNative>(dialog)](GtkNativeDialog* d,
                                                                 gint response) mutable {
        const glib::Object<WebKitDownload> download = std::move(kept_download);
        const glib::Object<GtkFileChooserNative> dialog = std::move(kept_dialog);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
        glib::String path(response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(chooser)
                                                          : nullptr);
        if (path) {
          const std::filesystem::path destination = path.get();
          last_folder_ = destination.parent_path();
          // An existing file was confirmed in the dialog; one that appears later is
          // not replaced (the move into place fails instead).
          start_writing(download.get(), destination, g_file_test(path.get(), G_FILE_TEST_EXISTS));
        } else {
          webkit_download_cancel(download.get());
        }
      });
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void Downloads::start_writing(WebKitDownload* download, const std::filesystem::path& destination,
                              bool replace) {
  Job* job = job_of(download);
  job->destination = destination;
  job->replace = replace;
  // Hidden, beside the destination (the final move stays on one file system), created here so
  // that no other file is ever written; mode 0666 leaves the user's umask in charge. Its name
  // is kept short enough to be valid whatever the destination's length.
  const std::string name = destination.filename().string();
  std::string name_template =
      (destination.parent_path() / ("." + name.substr(0, utf8_cut(name, 200)) + ".XXXXXX"))
          .string();
  const int fd = g_mkstemp_full(name_template.data(), O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno;
    job->failed = true;
    webkit_download_cancel(download);
    report_failure(job->name, std::strerror(err), destination);
    return;
  }
  close(fd);
  job->temporary = name_template;
  webkit_download_set_allow_overwrite(download, TRUE);  // the temporary file is ours
  webkit_download_set_destination(download, uri_for(job->temporary).c_str());
}

void Downloads::on_failed(WebKitDownload* download, GError* error) {
  Job* job = job_of(download);
  const bool reported = job->failed;
  job->failed = true;
  if (!job->temporary.empty()) unlink(job->temporary.c_str());
  if (reported ||
      g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    return;  // the user said no, or the failure is already shown
  }
  report_failure(job->name, error->message, job->destination);
}

void Downloads::on_finished(WebKitDownload* download) {
  Job* job = job_of(download);
  if (job->failed || job->temporary.empty()) return;  // "finished" also follows a failure
  auto moved = move_into_place(job->temporary, job->destination, job->replace);
  // A taken name gets the next free number; the no-replace move keeps that free of races.
  const std::filesystem::path folder = job->destination.parent_path();
  for (unsigned n = 1; !moved && job->numbered && n <= kMostNumbers; ++n) {
    if (!g_file_test(job->destination.c_str(), G_FILE_TEST_EXISTS)) break;  // another failure
    job->destination = folder / numbered_file_name(job->name, n);
    moved = move_into_place(job->temporary, job->destination, false);
  }
  if (!moved) {
    unlink(job->temporary.c_str());
    report_failure(job->name, moved.error(), job->destination);
  }
}

void Downloads::report_failure(const std::string& name, const std::string& reason,
                               const std::filesystem::path& destination) {
  GtkWidget* message = gtk_message_dialog_new(
      parent_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "Could not save “%s”", name.c_str());
  if (destination.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(message), "%s", reason.c_str());
  } else {
    glib::String shown(g_filename_display_name(destination.c_str()));
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(message), "%s: %s", shown.get(),
                                             reason.c_str());
  }
  gtk_window_set_title(GTK_WINDOW(message), "Save failed");
  g_signal_connect(message, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(message);
}

}  // namespace hg::platform
