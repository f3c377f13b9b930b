// The asynchronous runtime: waits on state with generous deadlines, never on timing.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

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

TEST(Strand, KeepsOrderAndRunsAtOnceOnlyWhenIdle) {
  Board board;
  std::vector<int> order;  // under board.mutex
  auto record = [&](int n) {
    std::lock_guard<std::mutex> lock(board.mutex);
    order.push_back(n);
    board.changed.notify_all();
  };
  AsyncRuntime rt(2, 20ms);
  {
    Strand strand(rt);
    const auto caller = std::this_thread::get_id();
    std::thread::id ran_on;
    strand.run_or_post([&] {
      ran_on = std::this_thread::get_id();
      record(1);
    });
    EXPECT_EQ(ran_on, caller);  // nothing queued: at once, on the calling thread

    strand.post([&] {
      record(2);
      std::unique_lock<std::mutex> lock(board.mutex);
      board.changed.wait(lock, [&] { return board.release; });
    });
    ASSERT_TRUE(board.wait([&] { return order.size() == 2; }));
    // The posted task still runs: these wait behind it, in the order given, off this thread.
    strand.run_or_post([&] {
      ran_on = std::this_thread::get_id();
      record(3);
    });
    strand.post([&] { record(4); });
    strand.run_or_post([&] { record(5); });
    {
      std::lock_guard<std::mutex> lock(board.mutex);
      EXPECT_EQ(order.size(), 2u);
      board.release = true;
      board.changed.notify_all();
    }
    ASSERT_TRUE(board.wait([&] { return order.size() == 5; }));
    EXPECT_NE(ran_on, caller);
  }  // the strand waits for its queue before it goes
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace hg::shell
