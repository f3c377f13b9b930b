#include "platform/clipboard.hpp"

#include <algorithm>
#include <string_view>

#include "platform/glib_handles.hpp"

namespace hg::platform {
namespace {

// The type under which WebKitGTK keeps the page's own clipboard data.
constexpr std::string_view kPagePrivateData = "org.webkitgtk.WebKit.custom-pasteboard-data";

// Targets that every X selection owner answers; they carry no content.
bool is_protocol_target(std::string_view t) {
  return t == "TARGETS" || t == "MULTIPLE" || t == "SAVE_TARGETS" || t == "TIMESTAMP" ||
         t == "DELETE" || t == "INSERT_SELECTION" || t == "INSERT_PROPERTY";
}

void on_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer) {
  std::vector<std::string> names;
  for (gint i = 0; i < count; ++i) {
    glib::String name(gdk_atom_name(atoms[i]));
    names.emplace_back(name ? name.get() : "");
  }
  if (is_textless_page_write(names)) gtk_clipboard_set_text(clipboard, "", 0);
}

void on_owner_change(GtkClipboard* clipboard, GdkEventOwnerChange* event, gpointer) {
  // Only offers made by this process: the owner is then one of our own (not foreign) windows.
  if (event->reason != GDK_OWNER_CHANGE_NEW_OWNER || !event->owner ||
      gdk_window_get_window_type(event->owner) == GDK_WINDOW_FOREIGN) {
    return;
  }
  gtk_clipboard_request_targets(clipboard, on_targets, nullptr);
}

}  // namespace

bool is_textless_page_write(const std::vector<std::string>& targets) {
  bool page_data = false;
  for (const auto& t : targets) {
    if (t == kPagePrivateData) {
      page_data = true;
    } else if (!is_protocol_target(t)) {
      return false;  // text, an image, a file list...: something to paste
    }
  }
  return page_data;
}

void keep_empty_page_writes_as_text() {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  g_signal_connect(clipboard, "owner-change", G_CALLBACK(on_owner_change), nullptr);
}

}  // namespace hg::platform
