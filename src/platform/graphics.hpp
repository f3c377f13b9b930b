#pragma once
// How the window draws, settled before GTK starts.
//
// On an X screen without a compositing manager the page is drawn without hardware acceleration
// (see follow_compositing in app_window.cpp). Such a process needs no GL at all, yet GDK probes GLX
// when it opens the display and WebKit probes EGL for its DMA-BUF renderer and for the render
// device it hands the web process; each probe loads the GL driver, which with Mesa brings LLVM:
// about 50 MB resident and 50 ms of start-up. The variables below tell both not to probe.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hg::platform {

// Whether GDK will open an X11 display rather than a Wayland one, given GDK_BACKEND and
// WAYLAND_DISPLAY (nullptr when unset).
bool gdk_picks_x11(const char* gdk_backend, const char* wayland_display);

// Whether GDK will draw on an X11 display (not Wayland) whose default screen has no compositing
// manager. False when no X display can be opened.
bool x11_screen_without_compositor();

// The render node WebKit would settle on when it asks no GL driver: the lowest-numbered
// renderD* in `dri`; nothing when there is none.
std::optional<std::filesystem::path> first_render_node(
    const std::filesystem::path& dri = "/dev/dri");

// Sets the variables that keep GDK and WebKit from loading a GL driver, leaving any the user set
// as they are. Returns the names it set: programs this process opens for the user must not
// inherit them.
std::vector<std::string> skip_gl_probes();

}  // namespace hg::platform
