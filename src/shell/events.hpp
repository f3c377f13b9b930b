#pragma once
// The application handle as the commands see it: emitting named events with a JSON payload to
// every listener of the page. Implementations must accept calls from any thread.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.hpp"

namespace hg::shell {

// Flow control for one producer of many events (a tail): the bytes of its events that were
// emitted and are not yet delivered. The producer waits for room before it makes more, so a
// fast source cannot fill memory faster than the page takes its events; the emitter gives the
// bytes back once it has delivered or dropped the events.
class EventBudget {
 public:
  explicit EventBudget(std::size_t limit) : limit_(limit) {}

  // Waits while the undelivered bytes reach the limit. False when `stop` was raised first
  // (checked every few milliseconds: a stop flag wakes nobody).
  bool wait_for_room(const std::atomic<bool>& stop);

  void take(std::size_t bytes);
  void give_back(std::size_t bytes);
  std::size_t queued() const;

  // The producer has stopped: what it emitted until now may be dropped undelivered. Events
  // emitted afterwards carry the new generation and are delivered.
  void discard_queued() { generation_.fetch_add(1, std::memory_order_release); }
  std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

 private:
  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::size_t queued_ = 0;
  std::atomic<std::uint64_t> generation_{0};
};

class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  virtual Status emit(std::string_view event, const nlohmann::json& payload) = 0;

  // As emit, with the event's bytes counted against `budget` until it has been delivered or
  // dropped. An emitter that delivers at once has nothing to count.
  virtual Status emit_counted(std::string_view event, const nlohmann::json& payload,
                              const std::shared_ptr<EventBudget>& budget) {
    static_cast<void>(budget);
    return emit(event, payload);
  }
};

using AppHandle = std::shared_ptr<EventEmitter>;

}  // namespace hg::shell
