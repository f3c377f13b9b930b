#include "platform/glib_calls.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/glib_handles.hpp"

namespace hg::platform {
namespace {

// Runs the default main context until `done` or a second has passed.
void run_until(const bool& done) {
  const gint64 end = g_get_monotonic_time() + G_USEC_PER_SEC;
  while (!done && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE);
}

TEST(GlibCalls, PostedFromAWorkerRunsOnceOnTheMainLoopAndIsFreedThere) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  bool done = false;
  std::thread::id ran_on;
  int runs = 0;
  std::thread worker([&, token = std::move(token)]() mutable {
    glib::post([&, token = std::move(token)] {
      ran_on = std::this_thread::get_id();
      ++runs;
      done = true;
    });
  });
  worker.join();
  EXPECT_FALSE(watch.expired());  // held by the posted callable until the loop runs it
  run_until(done);
  for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_TRUE(watch.expired());
}

TEST(GlibCalls, ARemovedTimerFreesItsCallableWithoutRunningIt) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  bool ran = false;
  const guint id = glib::post_after(60'000, [&ran, token = std::move(token)] { ran = true; });
  g_source_remove(id);
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(ran);
}

struct Receiver {
  int got = 0;
  void on_activate(GSimpleAction*, GVariant* value) { got = g_variant_get_int32(value); }
};

TEST(GlibCalls, SignalsReachAMemberOrALambdaWithTheirArguments) {
  glib::Object<GSimpleAction> action(g_simple_action_new("a", G_VARIANT_TYPE_INT32));
  Receiver receiver;
  glib::connect<&Receiver::on_activate>(action.get(), "activate", &receiver);
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  int seen = 0;
  glib::connect(action.get(), "activate",
                [&seen, token = std::move(token)](GSimpleAction*, GVariant* value) {
                  seen = g_variant_get_int32(value);
                });
  g_action_activate(G_ACTION(action.get()), g_variant_new_int32(7));
  EXPECT_EQ(receiver.got, 7);
  EXPECT_EQ(seen, 7);
  // The lambda belongs to its connection and goes with the object.
  EXPECT_FALSE(watch.expired());
  action.reset();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace hg::platform
