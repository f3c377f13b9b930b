/*
 * Tests the GLib helpers that tie C++ callables to GLib callbacks: post and post_after queue work
 * on the default main context, connect and connect_while attach callables to signals, when_done
 * adapts a callable to an async completion, and set_owned stores data on an object. Each test
 * captures a shared token in the callable and watches it through a weak pointer, so an expired
 * pointer shows that the helper freed the callable.
 */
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
  // The deadline is one second ahead on the monotonic clock, in microseconds, so a callback that
  // never comes fails the test instead of hanging it.
  const gint64 end = g_get_monotonic_time() + G_USEC_PER_SEC;
  while (!done && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE);
}

TEST(GlibCalls, PostedFromAWorkerRunsOnceOnTheMainLoopAndIsFreedThere) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  bool done = false;
  std::thread::id ran_on;
  int runs = 0;
  // The token moves into the worker and from there into the posted callable, so the callable holds
  // its only reference.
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
  // Further iterations would run the callable again if posting had queued it twice.
  for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_TRUE(watch.expired());
}

TEST(GlibCalls, ARemovedTimerFreesItsCallableWithoutRunningIt) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  bool ran = false;
  // A delay of sixty seconds keeps the timer from firing before it is removed.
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
  // Binds the member function as the handler, called on receiver with the signal's arguments.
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
  // Dropping the last reference destroys the action, which disconnects its handlers and frees the
  // lambda.
  action.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(GlibCalls, AConnectionWhileAnOwnerLivesEndsWithTheOwner) {
  glib::Object<GSimpleAction> action(g_simple_action_new("a", G_VARIANT_TYPE_INT32));
  glib::Object<GObject> owner(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  int seen = 0;
  glib::connect_while(action.get(), "activate", owner.get(),
                      [&seen, token = std::move(token)](GSimpleAction*, GVariant* value) {
                        seen = g_variant_get_int32(value);
                      });
  g_action_activate(G_ACTION(action.get()), g_variant_new_int32(3));
  EXPECT_EQ(seen, 3);
  // Destroying the owner ends the connection, so the lambda is freed and the next activation
  // leaves seen at 3.
  owner.reset();
  EXPECT_TRUE(watch.expired());
  g_action_activate(G_ACTION(action.get()), g_variant_new_int32(4));
  EXPECT_EQ(seen, 3);
}

TEST(GlibCalls, ACompletionRunsOnceWithItsSourceAndIsFreed) {
  glib::Object<GObject> source(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  int runs = 0;
  bool answer = false;
  bool done = false;
  const glib::Completion completion =
      glib::when_done([&, token = std::move(token)](GObject* from, GAsyncResult* result) {
        ++runs;
        EXPECT_EQ(from, source.get());
        answer = g_task_propagate_boolean(G_TASK(result), nullptr);
        done = true;
      });
  // The completion's callback and data go to GTask as its callback pair; run_until then iterates
  // until the callback has set done.
  GTask* task = g_task_new(source.get(), nullptr, completion.callback, completion.data);
  g_task_return_boolean(task, TRUE);
  g_object_unref(task);
  run_until(done);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(answer);
  EXPECT_TRUE(watch.expired());
}

TEST(GlibCalls, OwnedDataIsFoundByItsKeyAndGoesWithTheObject) {
  glib::Object<GObject> object(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
  auto token = std::make_shared<int>(5);
  std::weak_ptr<int> watch = token;
  // set_owned takes the unique pointer, so the token's only reference now lives on the object
  // under the key k.
  glib::set_owned(object.get(), "k", std::make_unique<std::shared_ptr<int>>(std::move(token)));
  ASSERT_NE(glib::owned<std::shared_ptr<int>>(object.get(), "k"), nullptr);
  EXPECT_EQ(**glib::owned<std::shared_ptr<int>>(object.get(), "k"), 5);
  EXPECT_EQ(glib::owned<std::shared_ptr<int>>(object.get(), "other"), nullptr);
  object.reset();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace hg::platform
