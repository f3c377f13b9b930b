#pragma once
// The asynchronous runtime: worker threads owned by the process, on which long-running
// commands (network) run as tasks. A task that waits (on a server that does not answer) holds
// its worker, so the pool never makes a task wait for a busy one: when every worker is busy, a
// further one is started, and workers beyond the resident few end after idling a while.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace hg::shell {

class AsyncRuntime {
 public:
  // `resident` workers stay for the runtime's life; others end after `linger` without work.
  explicit AsyncRuntime(std::size_t resident,
                        std::chrono::milliseconds linger = std::chrono::seconds(30));
  // Finishes the queued tasks, then waits for every worker to end.
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // Queues a task; a worker that is free (or started for it) runs it at once. Tasks must not
  // throw.
  void spawn(std::function<void()> task);

  // Workers now running, busy or idle.
  std::size_t workers();

 private:
  void start_worker();  // with mutex_ held
  void work();

  const std::size_t resident_;
  const std::chrono::milliseconds linger_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable gone_;
  std::deque<std::function<void()>> queue_;
  std::size_t live_ = 0;  // workers started and not yet ended
  std::size_t idle_ = 0;  // of which waiting for a task
  bool stopping_ = false;
};

// Runs tasks one at a time, each after every task queued before it, on a runtime's workers:
// the calls that read or replace the rule set keep their order without the caller waiting for a
// slow one. A task that starts a further task elsewhere (a redaction) is done when that one is
// started.
class Strand {
 public:
  explicit Strand(AsyncRuntime& runtime) : runtime_(runtime) {}
  // Waits until the queue is run.
  ~Strand();
  Strand(const Strand&) = delete;
  Strand& operator=(const Strand&) = delete;

  // Queues `task` behind the others; a runtime worker runs it.
  void post(std::function<void()> task);
  // Runs `task` at once on the calling thread when nothing is queued or running (the usual
  // case: no replacement in progress), otherwise queues it as post does. Only for short tasks:
  // tasks queued meanwhile wait for it.
  void run_or_post(std::function<void()> task);

 private:
  void drain();

  AsyncRuntime& runtime_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  bool busy_ = false;  // a task runs, or a worker is about to run the queue
};

// The process's runtime, started on first use and never torn down (a task may still be waiting
// on the network when the process exits).
AsyncRuntime& runtime();

// The order of the rule commands (set_rules, rule_info, list_rules, and the moment at which a
// redact takes its rule set) on the process's runtime.
Strand& rules_strand();

}  // namespace hg::shell
