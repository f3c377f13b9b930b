#pragma once
// An event emitter that records what it is given and lets a test wait for it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/events.hpp"

namespace hg::testing_support {

// How long a test waits for a state before it fails. A wait ends as soon as its state holds, so
// only a broken run waits this long; a sanitizer build beside a loaded machine's other work can
// take many times a quiet run's few seconds.
inline constexpr std::chrono::seconds kStateDeadline{90};

struct Event {
  std::string name;
  nlohmann::json payload;
};

class RecordingEmitter : public shell::EventEmitter {
 public:
  Status emit(std::string_view event, const nlohmann::json& payload) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(Event{std::string(event), payload});
    }
    changed_.notify_all();
    return ok_status();
  }

  // Waits until pred(events) holds or the deadline passes; returns whether it held.
  bool wait_for(const std::function<bool(const std::vector<Event>&)>& pred,
                std::chrono::seconds deadline = kStateDeadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return pred(events_); });
  }

  std::vector<Event> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

}  // namespace hg::testing_support
