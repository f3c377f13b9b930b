#include "shell/runtime.hpp"

#include <system_error>
#include <thread>

namespace hg::shell {

AsyncRuntime::AsyncRuntime(std::size_t resident, std::chrono::milliseconds linger)
    : resident_(resident), linger_(linger) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t i = 0; i < resident_; ++i) start_worker();
}

AsyncRuntime::~AsyncRuntime() {
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_ = true;
  ready_.notify_all();
  gone_.wait(lock, [this] { return live_ == 0; });
}

void AsyncRuntime::start_worker() {
  // Detached: a worker touches the runtime only under its lock, and the destructor waits for
  // the last one to say it has ended.
  try {
    std::thread([this] { work(); }).detach();
  } catch (const std::system_error&) {
    return;  // no thread to be had: the task waits for a worker that is busy now
  }
  ++live_;
  ++idle_;
}

void AsyncRuntime::spawn(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(task));
  // Each idle worker takes one queued task; a task no idle worker is left for gets a new one.
  if (queue_.size() > idle_) start_worker();
  ready_.notify_one();
}

std::size_t AsyncRuntime::workers() {
  std::lock_guard<std::mutex> lock(mutex_);
  return live_;
}

void AsyncRuntime::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const bool woken =
        ready_.wait_for(lock, linger_, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) {
      if (stopping_ || (!woken && live_ > resident_)) {
        --idle_;
        --live_;
        gone_.notify_all();
        return;
      }
      continue;
    }
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    --idle_;
    lock.unlock();
    task();
    task = nullptr;  // whatever it holds is released outside the lock
    lock.lock();
    ++idle_;
  }
}

Strand::~Strand() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return !busy_; });
}

void Strand::post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(task));
  if (busy_) return;
  busy_ = true;
  runtime_.spawn([this] { drain(); });
}

void Strand::run_or_post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (busy_) {
      queue_.push_back(std::move(task));
      return;
    }
    busy_ = true;
  }
  task();  // not under the lock: a task answers its caller, who may call again
  task = nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!queue_.empty()) {
    runtime_.spawn([this] { drain(); });  // what was queued meanwhile
    return;
  }
  busy_ = false;
  idle_.notify_all();
}

void Strand::drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!queue_.empty()) {
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // whatever it holds is released outside the lock
    lock.lock();
  }
  busy_ = false;
  idle_.notify_all();
}

AsyncRuntime& runtime() {
  // Network tasks are few and mostly waiting; a handful of resident workers serve them, and
  // more are started while all of those wait.
  static auto* rt = new AsyncRuntime(4);
  return *rt;
}

Strand& rules_strand() {
  static auto* strand = new Strand(runtime());
  return *strand;
}

}  // namespace hg::shell
