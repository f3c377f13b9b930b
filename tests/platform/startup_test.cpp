/*
 * Tests start-up failures and the thread that builds the application context: each failure ends
 * the process with exit code 101 and a message on standard error, and a successful build runs on a
 * thread with a stack of at least 8 MiB.
 */
#include "platform/startup.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace hg::platform {
namespace {

TEST(StartupDeathTest, ContextThreadThatCannotStartExits101) {
  StartupOptions options;
  options.refuse_context_thread = true;
  EXPECT_EXIT(build_context_on_thread(options), testing::ExitedWithCode(101),
              "unable to create thread with 8MiB stack: Resource temporarily unavailable");
}

TEST(StartupDeathTest, FailedContextBuildExits101WithItsLine) {
  StartupOptions options;
  // A build that throws becomes a thread failure line, then a line about the context, with nothing
  // after it.
  options.context_body = []() -> context::AppContext {
    throw std::runtime_error("bad fixed value");
  };
  EXPECT_EXIT(build_context_on_thread(options), testing::ExitedWithCode(101),
              "thread 'gen-context' failed: bad fixed value\n"
              "the generated application context failed during its creation\n$");
}

TEST(StartupDeathTest, ApplicationThatCannotBeBuiltExits101) {
  // No display: the toolkit cannot start.
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        start(StartupOptions{});
      },
      testing::ExitedWithCode(101), "error while running the hushgrain-client application: ");
}

TEST(Startup, ContextIsBuiltOnItsOwnThread) {
  StartupOptions options;
  std::size_t stack = 0;
  options.context_body = [&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return context::build_app_context();
  };
  const auto ctx = build_context_on_thread(options);
  EXPECT_EQ(ctx.config.windows.size(), 1u);
  // 8u << 20 is 8,388,608 bytes, the 8 MiB that the refusal message names.
  EXPECT_GE(stack, 8u << 20);
}

}  // namespace
}  // namespace hg::platform
