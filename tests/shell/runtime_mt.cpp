// The asynchronous runtime: waits on state with generous deadlines, never on timing.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "shell/runtime.hpp"

namespace hg::shell {
namespace {

using namespace std::chrono_literals;

struct Board {
  std::mutex mutex;
  std::condition_variable changed;
  int waiting = 0;
  int done = 0;
  bool release = false;

  template <class Pred>
  bool wait(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, 30s, pred);
  }
};

TEST(AsyncRuntime, WaitingTasksNeverHoldUpOthers) {
  Board board;
  {
    AsyncRuntime rt(2, 20ms);
    // More waiting tasks than resident workers.
    for (int i = 0; i < 6; ++i) {
      rt.spawn([&] {
        std::unique_lock<std::mutex> lock(board.mutex);
        ++board.waiting;
        board.changed.notify_all();
        board.changed.wait(lock, [&] { return board.release; });
        ++board.done;
        board.changed.notify_all();
      });
    }
    ASSERT_TRUE(board.wait([&] { return board.waiting == 6; }));
    rt.spawn([&] {
      std::lock_guard<std::mutex> lock(board.mutex);
      ++board.done;
      board.changed.notify_all();
    });
    ASSERT_TRUE(board.wait([&] { return board.done == 1; }));  // while all six still wait
    {
      std::lock_guard<std::mutex> lock(board.mutex);
      board.release = true;
      board.changed.notify_all();
    }
    ASSERT_TRUE(board.wait([&] { return board.done == 7; }));
    // The extra workers end once idle; the resident ones stay.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (rt.workers() > 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(rt.workers(), 2u);
  }
}

TEST(AsyncRuntime, DestructionRunsWhatIsQueued) {
  int ran = 0;
  std::mutex mutex;
  {
    AsyncRuntime rt(1);
    for (int i = 0; i < 20; ++i) {
      rt.spawn([&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++ran;
      });
    }
  }
  EXPECT_EQ(ran, 20);
}

}  // namespace
}  // namespace hg::shell
