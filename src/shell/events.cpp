/*
 * Counts a producer's undelivered event bytes under one mutex: give_back wakes waiters, and
 * wait_for_room rechecks the stop flag every 10 ms.
 */
#include "shell/events.hpp"

#include <chrono>

namespace hg::shell {

bool EventBudget::wait_for_room(const std::atomic<bool>& stop) {
  using namespace std::chrono_literals;
  std::unique_lock<std::mutex> lock(mutex_);
  while (queued_ >= limit_) {
    if (stop.load(std::memory_order_relaxed)) return false;
    room_.wait_for(lock, 10ms);
  }
  // Room may appear just as stop is raised; stop wins.
  return !stop.load(std::memory_order_relaxed);
}

void EventBudget::take(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  queued_ += bytes;
}

void EventBudget::give_back(std::size_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Clamped at zero: with 100 queued, giving back 150 leaves 0 instead of wrapping the unsigned
    // count.
    queued_ -= bytes < queued_ ? bytes : queued_;
  }
  room_.notify_all();
}

std::size_t EventBudget::queued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queued_;
}

}  // namespace hg::shell
