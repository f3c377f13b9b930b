#include "platform/menu.hpp"

#include "platform/glib_calls.hpp"
#include "platform/glib_handles.hpp"

namespace hg::platform {
namespace {

// `accel` ("<Primary>q", "F11"…) is bound in `accels` and shown on the item.
GtkWidget* add_item(GtkWidget* menu, const char* label, bool sensitive = true,
                    GtkAccelGroup* accels = nullptr, const char* accel = nullptr) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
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

// An item that runs `action()` when chosen.
template <class Action>
GtkWidget* add_action(GtkWidget* menu, const char* label, Action action,
                      GtkAccelGroup* accels = nullptr, const char* accel = nullptr) {
  GtkWidget* item = add_item(menu, label, true, accels, accel);
  glib::connect(item, "activate", [action = std::move(action)](GtkMenuItem*) mutable { action(); });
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

// The Edit menu: each item runs one of the web view's editing commands. A null label is a
// separator.
struct EditItem {
  const char* label;
  const char* accel;
  const char* command;
};
constexpr EditItem kEditItems[] = {
    {"_Undo", "<Primary>z", WEBKIT_EDITING_COMMAND_UNDO},
    {"_Redo", "<Primary><Shift>z", WEBKIT_EDITING_COMMAND_REDO},
    {nullptr, nullptr, nullptr},
    {"Cu_t", "<Primary>x", WEBKIT_EDITING_COMMAND_CUT},
    {"_Copy", "<Primary>c", WEBKIT_EDITING_COMMAND_COPY},
    {"_Paste", "<Primary>v", WEBKIT_EDITING_COMMAND_PASTE},
    {"Select _All", "<Primary>a", WEBKIT_EDITING_COMMAND_SELECT_ALL},
};

void add_edit_items(GtkWidget* edit, WebKitWebView* view, GtkAccelGroup* accels) {
  for (const EditItem& e : kEditItems) {
    if (!e.label) {
      add_separator(edit);
      continue;
    }
    add_action(
        edit, e.label,
        [view, command = e.command] { webkit_web_view_execute_editing_command(view, command); },
        accels, e.accel);
  }
}

}  // namespace

GtkWidget* build_menu_bar(GtkWindow* window, WebKitWebView* view, const context::AppContext& ctx,
                          glib::Object<GdkPixbuf> logo) {
  GtkWidget* bar = gtk_menu_bar_new();
  glib::Object<GtkAccelGroup> accel_group(gtk_accel_group_new());
  gtk_window_add_accel_group(window, accel_group.get());  // the window keeps it
  GtkAccelGroup* accels = accel_group.get();

  GtkWidget* app = add_submenu(bar, ctx.config.product_name.c_str());
  add_action(app, "_About", [window, &ctx, logo = std::move(logo)] {
    gtk_show_about_dialog(window, "program-name", ctx.config.product_name.c_str(), "version",
                          ctx.config.version.c_str(), "comments", ctx.package.description.c_str(),
                          "logo", logo.get(), nullptr);
  });
  add_separator(app);
  add_item(app, "Services", false);  // a macOS facility
  add_separator(app);
  add_action(app, "_Hide", [window] { gtk_window_iconify(window); });
  add_item(app, "Hide Others", false);  // a macOS facility
  add_separator(app);
  add_action(
      app, "_Quit", [] { gtk_main_quit(); }, accels, "<Primary>q");

  const auto close_window = [window] { gtk_window_close(window); };
  GtkWidget* file = add_submenu(bar, "_File");
  add_action(file, "_Close Window", close_window, accels, "<Primary>w");

  add_edit_items(add_submenu(bar, "_Edit"), view, accels);

  GtkWidget* view_menu = add_submenu(bar, "_View");
  add_action(
      view_menu, "_Full Screen",
      // The item's own record: a window manager may not report the state back.
      [window, fullscreen = false]() mutable {
        fullscreen = !fullscreen;
        if (fullscreen) {
          gtk_window_fullscreen(window);
        } else {
          gtk_window_unfullscreen(window);
        }
      },
      accels, "F11");

  GtkWidget* window_menu = add_submenu(bar, "_Window");
  add_action(
      window_menu, "Mi_nimize", [window] { gtk_window_iconify(window); }, accels, "<Primary>m");
  add_action(window_menu, "_Maximize", [window] {
    if (gtk_window_is_maximized(window)) {
      gtk_window_unmaximize(window);
    } else {
      gtk_window_maximize(window);
    }
  });
  add_separator(window_menu);
  // Ctrl+W is bound once, in File; here it is only shown.
  GtkWidget* close_again = add_action(window_menu, "_Close Window", close_window);
  gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(close_again))), GDK_KEY_w,
                            GDK_CONTROL_MASK);

  // Help has no entries: a title without a menu, greyed out as GTK shows an empty menu,
  // rather than a drop-down that opens as an empty column.
  GtkWidget* help = gtk_menu_item_new_with_mnemonic("_Help");
  gtk_widget_set_sensitive(help, FALSE);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), help);
  return bar;
}

}  // namespace hg::platform
