#include "platform/graphics.hpp"

#include <X11/Xlib.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace hg::platform {
namespace {

bool set_unless_present(const char* name, const std::string& value, std::vector<std::string>& set) {
  if (std::getenv(name)) return false;
  if (setenv(name, value.c_str(), 0) != 0) return false;
  set.emplace_back(name);
  return true;
}

}  // namespace

bool gdk_picks_x11(const char* gdk_backend, const char* wayland_display) {
  // GDK takes the first backend of GDK_BACKEND that opens; without it, Wayland when there is
  // one.
  if (gdk_backend) return std::strncmp(gdk_backend, "x11", 3) == 0;
  return wayland_display == nullptr;
}

bool x11_screen_without_compositor() {
  if (!gdk_picks_x11(std::getenv("GDK_BACKEND"), std::getenv("WAYLAND_DISPLAY"))) return false;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  // A compositing manager owns this selection for as long as it runs (the EWMH convention GDK
  // itself reads for gdk_screen_is_composited).
  const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  const Atom atom = XInternAtom(display, selection.c_str(), False);
  const bool composited = XGetSelectionOwner(display, atom) != None;
  XCloseDisplay(display);
  return !composited;
}

std::optional<std::filesystem::path> first_render_node(const std::filesystem::path& dri) {
  std::optional<std::filesystem::path> best;
  int best_number = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dri, ec)) {
    const std::string name = entry.path().filename().string();
    constexpr std::string_view kPrefix = "renderD";
    if (!name.starts_with(kPrefix) || name.size() == kPrefix.size()) continue;
    int number = 0;
    const char* first = name.data() + kPrefix.size();
    const char* last = name.data() + name.size();
    auto [end, err] = std::from_chars(first, last, number);
    if (err != std::errc() || end != last) continue;
    if (!best || number < best_number) {
      best = entry.path();
      best_number = number;
    }
  }
  return best;
}

std::vector<std::string> skip_gl_probes() {
  std::vector<std::string> set;
  set_unless_present("GDK_GL", "disable", set);
  // Accelerated compositing is off on such a screen anyway: no buffers to hand over.
  set_unless_present("WEBKIT_DISABLE_DMABUF_RENDERER", "1", set);
  // Named beforehand, the render device needs no EGL query. With no node at all, the first
  // node's usual name: the web process fails to open it, as it would find none.
  const auto node = first_render_node();
  set_unless_present("WEBKIT_WEB_RENDER_DEVICE_FILE",
                     node ? node->string() : std::string("/dev/dri/renderD128"), set);
  return set;
}

}  // namespace hg::platform
