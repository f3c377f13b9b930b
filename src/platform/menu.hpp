#pragma once
// Internal to the window: its menu bar.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "context/context.hpp"
#include "platform/glib_handles.hpp"

namespace hg::platform {

// The menu bar of `window`, which shows `view`; its accelerators are bound in the window. The
// About box names the application from `ctx` (which must outlive the window) with `logo` (or
// none). The window's key handler gives the page the first look at every key (see
// on_window_key_press).
GtkWidget* build_menu_bar(GtkWindow* window, WebKitWebView* view, const context::AppContext& ctx,
                          glib::Object<GdkPixbuf> logo);

}  // namespace hg::platform
