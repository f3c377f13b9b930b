/*
 * Builds the application context on its own thread with an 8 MiB stack and joins it, then
 * assembles the window with four plugins and the command dispatcher and runs its loop. A context
 * thread that cannot start, a context body that throws or returns nothing, or a window that cannot
 * be built is printed to stderr and ends the process with status 101.
 */
#include "platform/startup.hpp"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "engine/rules_state.hpp"
#include "platform/app_window.hpp"
#include "shell/dispatcher.hpp"
#include "shell/runtime.hpp"

namespace hg::platform {
namespace {

// 8u << 20 is 8 × 1,048,576 = 8,388,608 bytes, the 8 MiB named in the failure text.
constexpr std::size_t kContextStack = 8u << 20;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  // _Exit runs no atexit handlers and flushes no stdio buffers, so the message is flushed by hand
  // first.
  std::fflush(stderr);
  std::_Exit(101);
}

struct ContextSlot {
  std::function<context::AppContext()> body;
  std::optional<context::AppContext> result;
};

// Exceptions are caught here so none leaves the thread function, which would terminate the
// process; an empty result is what the caller reports instead.
void* context_thread(void* arg) {
  auto* slot = static_cast<ContextSlot*>(arg);
  pthread_setname_np(pthread_self(), "gen-context");
  try {
    slot->result = slot->body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread 'gen-context' failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "thread 'gen-context' failed\n");
  }
  return nullptr;
}

}  // namespace

context::AppContext build_context_on_thread(const StartupOptions& options) {
  ContextSlot slot;
  slot.body = options.context_body ? options.context_body : context::context_thread_main;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  // The test hook yields EAGAIN without creating a thread, so the same failure path runs.
  const int rc = options.refuse_context_thread
                     ? EAGAIN
                     : pthread_create(&thread, &attr, context_thread, &slot);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    die(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc) +
        " (os error " + std::to_string(rc) + ")");
  }
  // The slot lives on this stack frame, so the thread must have finished before the slot is read
  // or goes out of scope.
  pthread_join(thread, nullptr);
  if (!slot.result) die("the generated application context failed during its creation");
  return std::move(*slot.result);
}

int start(const StartupOptions& options) {
  Builder builder;
  for (const char* plugin : {"opener", "shell", "dialog", "fs"})
    builder.plugins.emplace_back(plugin);
  builder.command_handler = shell::dispatch;
  builder.automation = options.automation;
  context::AppContext ctx = build_context_on_thread(options);
  // The built-in rules compile while the window and the page start: the page's first call
  // asks for their count, and would otherwise wait for the compilation on the main thread.
  shell::runtime().spawn([] { (void)engine::RULES(); });
  auto app = AppWindow::build(std::move(builder), std::move(ctx));
  if (!app) die("error while running the hushgrain-client application: " + app.error());
  app.value()->run();
  return 0;
}

}  // namespace hg::platform
