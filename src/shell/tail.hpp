#pragma once
// Following growing log files: one detached worker per tail, each new line redacted and sent
// as "stream:line"; "stream:ended" once the tail is stopped.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.hpp"
#include "base/rwlock.hpp"
#include "shell/events.hpp"

namespace hg::shell {

// What a tail's worker is doing. It is published so that a caller (the tests) can tell when the
// worker has dealt with everything it read, without knowing how it waits.
enum class TailActivity {
  kWorking,
  kWaitingForFile,  // the path could not be opened; it tries again shortly
  kWaitingForData,  // at the end of what there is to read
  kWaitingForPage,  // its events fill their bound until the page takes them
};

// One tail as its worker and the registry share it: the stop request goes one way, the
// worker's activity the other.
struct TailControl {
  std::atomic<bool> stop{false};
  std::atomic<TailActivity> activity{TailActivity::kWorking};
};
using TailHandle = std::shared_ptr<TailControl>;

// Running tails by id.
Guarded<std::unordered_map<std::string, TailHandle>>& TAILS();

// "tail-<pid>-<seconds>", with "-2", "-3", … for later tails started in the same second.
std::string make_tail_id();

// Starts a worker for `path` (used as given; blank after trimming is "missing path").
Result<std::string> start_tail(AppHandle app, std::string path);

// What the worker of a registered tail is doing; nothing when none is registered as `id`.
std::optional<TailActivity> tail_activity(std::string_view id);

// Raises the stop flag of a registered tail; false when there is none.
bool stop_tail(std::string_view id);

// Raises every registered tail's stop flag: for when the page that started them is gone.
void stop_all_tails();

}  // namespace hg::shell
