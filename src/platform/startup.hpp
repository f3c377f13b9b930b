#pragma once
// Start-up: the application assembled in its window, the context built on its own
// thread with an 8 MiB stack, and the three ways start-up can fail (exit status 101).
#include <functional>

#include "context/context.hpp"

namespace hg::platform {

struct StartupOptions {
  bool automation = false;  // test builds: let WebKitWebDriver drive the window
  // Test hooks: refuse to create the context thread, or replace the context's body.
  bool refuse_context_thread = false;
  std::function<context::AppContext()> context_body;
};

// Builds the context on a thread with an 8 MiB stack and joins it. Ends the process with
// status 101 when the thread cannot start or the build fails.
context::AppContext build_context_on_thread(const StartupOptions& options);

// The whole start-up, then the event loop. Returns the loop's exit status.
int start(const StartupOptions& options);

}  // namespace hg::platform
