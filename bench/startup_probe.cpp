// Watches one start of the application on the X display in DISPLAY, for bench/startup.mjs:
//   startup_probe <reference-footer> <app> [args...]
// Starts the app and prints, one per line, "pid N", then the milliseconds from exec until
//   "mapped MS"   the main window is viewable,
//   "painted MS"  the page's header area (below the menu bar) is no longer one flat colour,
//   "counts MS"   the footer's pixels match <reference-footer> (each channel within 5%).
// When <reference-footer> does not exist yet, it waits 8 s for the app to settle, writes the
// footer's pixels there and prints "reference". Either way it then waits for a line (or end of
// input) on stdin, so that the caller can read the processes' memory, and ends the app.
// Pixels are read in-process every 2 ms: the figures are late by no more than that and one read.
// The display is expected to run no window manager (the window is a child of the root).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Rect {
  int x, y, w, h;
};

std::optional<Rect> main_window(Display* display) {
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    return std::nullopt;
  }
  std::optional<Rect> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes a;
    char* name = nullptr;
    // GTK also maps a hidden 10x10 window with the same name.
    if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable &&
        a.width > 100 && XFetchName(display, children[i], &name) && name &&
        std::strcmp(name, "hushgrain-client") == 0) {
      found = Rect{a.x, a.y, a.width, a.height};
    }
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return found;
}

// The area's pixels as 0xRRGGBB values, row by row.
std::vector<std::uint32_t> grab(Display* display, Rect r) {
  XImage* image =
      XGetImage(display, DefaultRootWindow(display), r.x, r.y, r.w, r.h, AllPlanes, ZPixmap);
  std::vector<std::uint32_t> out;
  if (!image) return out;
  out.reserve(static_cast<std::size_t>(r.w) * r.h);
  for (int y = 0; y < r.h; ++y) {
    for (int x = 0; x < r.w; ++x) out.push_back(XGetPixel(image, x, y) & 0xffffff);
  }
  XDestroyImage(image);
  return out;
}

bool flat(const std::vector<std::uint32_t>& pixels) {
  for (auto p : pixels) {
    if (p != pixels.front()) return false;
  }
  return true;
}

bool close_enough(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  if (a.size() != b.size() || a.empty()) return false;
  constexpr int kFuzz = 13;  // 5% of 255
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (int shift : {0, 8, 16}) {
      const int d =
          static_cast<int>((a[i] >> shift) & 0xff) - static_cast<int>((b[i] >> shift) & 0xff);
      if (d > kFuzz || d < -kFuzz) return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Windows come and go while the app starts: one that is gone between listing and reading it
  // is skipped, not fatal.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  if (argc < 3) {
    std::fprintf(stderr, "usage: startup_probe <reference-footer> <app> [args...]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "startup_probe: cannot open the display\n");
    return 2;
  }
  const std::string reference_file = argv[1];
  std::vector<std::uint32_t> reference;
  if (std::ifstream in(reference_file, std::ios::binary); in) {
    in.seekg(0, std::ios::end);
    reference.resize(static_cast<std::size_t>(in.tellg()) / sizeof(std::uint32_t));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(reference.data()),
            static_cast<std::streamsize>(reference.size() * sizeof(std::uint32_t)));
  }

  const auto t0 = Clock::now();
  pid_t pid = 0;
  // The app gets neither end of the caller's pipes, which must close when the probe ends.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&pid, argv[2], &files, nullptr, argv + 2, environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) {
    std::perror("startup_probe: spawn");
    return 2;
  }
  auto report = [&](const char* what) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::printf("%s %.0f\n", what, ms);
    std::fflush(stdout);
  };
  std::printf("pid %d\n", static_cast<int>(pid));
  std::fflush(stdout);
  auto overdue = [&] {
    if (Clock::now() - t0 < std::chrono::seconds(30)) return false;
    kill(pid, SIGTERM);
    return true;
  };
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
  int status = 0;

  std::optional<Rect> window;
  while (!(window = main_window(display))) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      std::fprintf(stderr, "startup_probe: the app ended before its window showed\n");
      return 1;
    }
    if (overdue()) return 1;
    pause();
  }
  report("mapped");
  const Rect header{window->x, window->y + 30, 200, 50};  // the page's title, below the menu bar
  const Rect footer{window->x, window->y + window->h - 40, 400, 40};
  while (flat(grab(display, header))) {
    if (overdue()) return 1;
    pause();
  }
  report("painted");
  if (reference.empty()) {
    std::this_thread::sleep_for(std::chrono::seconds(8));
    const auto pixels = grab(display, footer);
    std::ofstream(reference_file, std::ios::binary)
        .write(reinterpret_cast<const char*>(pixels.data()),
               static_cast<std::streamsize>(pixels.size() * sizeof(std::uint32_t)));
    std::printf("reference\n");
  } else {
    while (!close_enough(grab(display, footer), reference)) {
      if (overdue()) return 1;
      pause();
    }
    report("counts");
  }
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
  kill(pid, SIGTERM);
  waitpid(pid, &status, 0);
  XCloseDisplay(display);
  return 0;
}
