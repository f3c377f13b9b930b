#pragma once
// Following growing log files: one detached worker per tail, each new line redacted and sent
// as "stream:line"; "stream:ended" once the tail is stopped.
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.hpp"
#include "base/rwlock.hpp"
#include "shell/events.hpp"

namespace hg::shell {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// Running tails by id.
Guarded<std::unordered_map<std::string, StopFlag>>& TAILS();

// "tail-<pid>-<seconds>", with "-2", "-3", … for later tails started in the same second.
std::string make_tail_id();

// Starts a worker for `path` (used as given; blank after trimming is "missing path").
Result<std::string> start_tail(AppHandle app, std::string path);

// Raises the stop flag of a registered tail; false when there is none.
bool stop_tail(std::string_view id);

// Raises every registered tail's stop flag: for when the page that started them is gone.
void stop_all_tails();

}  // namespace hg::shell
