#pragma once
// Internal to the window: its menu bar.
#include <gtk/gtk.h>

#include "platform/app_window.hpp"

namespace hg::platform {

// The menu bar of `impl`'s window, its accelerators bound in the window. The window's key
// handler gives the page the first look at every key (see on_window_key_press).
GtkWidget* build_menu_bar(AppWindow::Impl* impl);

}  // namespace hg::platform
