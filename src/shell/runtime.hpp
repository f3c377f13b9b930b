#pragma once
// The asynchronous runtime: a small fixed pool of worker threads owned by the process, on
// which long-running commands (network) run as tasks.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace hg::shell {

class AsyncRuntime {
 public:
  explicit AsyncRuntime(std::size_t workers);
  // Finishes the queued tasks, then joins the workers.
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // Queues a task; it runs on one of the workers. Tasks must not throw.
  void spawn(std::function<void()> task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// The process's runtime, started on first use and never torn down (a task may still be waiting
// on the network when the process exits).
AsyncRuntime& runtime();

}  // namespace hg::shell
