#pragma once
// The application's window: a GTK window with a WebKit web view showing the embedded page
// (asset_scheme.*), the bridge from the page's invocations to the commands and events back to
// the page (bridge.*), and the menu bar (menu.*).
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "context/context.hpp"
#include "shell/dispatcher.hpp"

namespace hg::platform {

// What start-up hands the window before it is built.
struct Builder {
  std::vector<std::string> plugins;                        // in registration order
  std::function<bool(shell::Invocation)> command_handler;  // the application's commands
  bool automation = false;                                 // test builds only
};

// Whether the window may go to `uri`: the application's own page (any path or hash), the
// page's generated blob: files (downloads) and blank frames. A file or link dropped where the
// page does not take it would otherwise replace the whole page with that file.
bool stays_in_app(std::string_view uri);

class AppWindow {
 public:
  // Initialises GTK and creates the window "main" from the context. Errors: the toolkit's
  // (no display, for example).
  static Result<std::unique_ptr<AppWindow>> build(Builder builder, context::AppContext ctx);
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  // Runs the event loop until the last window closes or the user quits.
  void run();

  struct Impl;

 private:
  explicit AppWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace hg::platform
