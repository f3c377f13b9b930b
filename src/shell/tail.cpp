#include "shell/tail.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/utf8.hpp"
#include "engine/redact.hpp"

namespace hg::shell {
namespace {

using namespace std::chrono_literals;

constexpr auto kOpenRetry = 500ms;
constexpr auto kReadRetry = 250ms;
constexpr auto kPoll = 200ms;
constexpr std::size_t kBufferSize = 8192;
// The most bytes held back waiting for a line feed. A file that grows without one (or a device
// such as /dev/zero) would otherwise grow the process without bound.
constexpr std::size_t kMaxHeldLine = std::size_t{1} << 20;
// The most bytes of a tail's events on their way to the page before its worker stops reading
// (a held line at its bound may go beyond it once).
constexpr std::size_t kQueueBytes = std::size_t{4} << 20;

// Where to cut `held` so that no UTF-8 character is split: before an incomplete sequence at
// its end, else at its end.
std::size_t character_boundary(std::string_view held) {
  const std::size_t size = held.size();
  for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
    const auto b = static_cast<unsigned char>(held[size - back]);
    if ((b & 0xC0) == 0x80) continue;  // continuation byte: look further back
    const std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return len > back ? size - back : size;
  }
  return size;
}

class Worker {
 public:
  Worker(AppHandle app, std::string path, std::string id, TailHandle control)
      : app_(std::move(app)),
        path_(std::move(path)),
        id_(std::move(id)),
        control_(std::move(control)) {}

  void run() {
    std::uint64_t offset = 0;
    while (!stopped()) {
      // Non-blocking: opening a FIFO that no one writes, or a device, would otherwise wait
      // for a writer in open() or read() where no stop request can reach the worker.
      const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      if (fd < 0) {
        pause(TailActivity::kWaitingForFile, kOpenRetry);
        continue;
      }
      struct stat st {};
      std::uint64_t start = 0;  // without the length, reading starts at the beginning
      // Only a regular file has a length to skip and to watch for truncation.
      bool regular = true;
      if (::fstat(fd, &st) == 0) {
        regular = S_ISREG(st.st_mode);
        if (regular) {
          offset = static_cast<std::uint64_t>(st.st_size);
          const off_t moved = ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
          if (moved > 0) start = static_cast<std::uint64_t>(moved);
        }
      }
      const bool alive = follow(fd, offset, start, regular);
      ::close(fd);
      if (!alive) return;  // the rule set became unusable: end without "stream:ended"
    }
    // Lines still on their way to the page are of no use to anyone now.
    budget_->discard_queued();
    // What was held back waiting for its line feed goes out before the end.
    if (!pending_.empty() && !send(pending_)) return;
    // An event the window can no longer take (it is closing) has no one left to tell.
    static_cast<void>(app_->emit("stream:ended", nlohmann::json{{"id", id_}}));
  }

 private:
  bool stopped() const { return control_->stop.load(std::memory_order_relaxed); }

  void publish(TailActivity activity) {
    control_->activity.store(activity, std::memory_order_release);
  }

  void pause(TailActivity activity, std::chrono::milliseconds duration) {
    publish(activity);
    std::this_thread::sleep_for(duration);
    publish(TailActivity::kWorking);
  }

  // Reads lines until the flag is raised (true) or the file was truncated (true, after
  // sending what was held back); false when redaction failed for good.
  bool follow(int fd, std::uint64_t& offset, std::uint64_t start, bool regular) {
    char buf[kBufferSize];
    // Where reading stands. A file shorter than this was truncated, even when it was cut and
    // written again between two end-of-file checks (the last length seen would miss that and
    // leave the worker reading from the middle of later lines).
    std::uint64_t position = start;
    while (!stopped()) {
      // While the page has not taken what was sent, the source waits (the file keeps it).
      if (budget_->queued() >= kQueueBytes) publish(TailActivity::kWaitingForPage);
      const bool room = budget_->wait_for_room(control_->stop);
      publish(TailActivity::kWorking);
      if (!room) break;
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        // A FIFO or device with nothing to read yet is at its end for now.
        const bool no_data = errno == EAGAIN || errno == EWOULDBLOCK;
        pause(TailActivity::kWaitingForData, no_data ? kPoll : kReadRetry);
        continue;
      }
      position += static_cast<std::uint64_t>(n);
      if (n == 0) {
        struct stat st {};
        if (regular && ::fstat(fd, &st) == 0) {
          const auto size = static_cast<std::uint64_t>(st.st_size);
          if (size < offset || size < position) {
            // Truncated: the held-back partial line will never be completed in place.
            if (!pending_.empty()) {
              if (!send(pending_)) return false;
              pending_.clear();
            }
            return true;
          }
          offset = size;
        }
        pause(TailActivity::kWaitingForData, kPoll);
        continue;
      }
      // A line is sent only once its line feed has arrived, so that a secret written in two
      // pieces is redacted as one.
      std::string_view chunk(buf, static_cast<std::size_t>(n));
      while (!chunk.empty()) {
        const std::size_t nl = chunk.find('\n');
        const std::size_t line_end = nl == std::string_view::npos ? chunk.size() : nl + 1;
        const std::size_t room = kMaxHeldLine - pending_.size();
        if (line_end <= room) {
          pending_.append(chunk.substr(0, line_end));
          chunk.remove_prefix(line_end);
          if (nl == std::string_view::npos) break;
          if (!send(pending_)) return false;
          pending_.clear();
        } else {
          // Held back long enough: what is held goes out as a line, and the rest of the
          // line follows as further lines.
          pending_.append(chunk.substr(0, room));
          chunk.remove_prefix(room);
          const std::size_t cut = character_boundary(pending_);
          if (!send(std::string_view(pending_).substr(0, cut))) return false;
          pending_.erase(0, cut);
        }
        if (stopped()) return true;
      }
    }
    return true;
  }

  // Redacts and emits one line; false when the rule set is unusable.
  bool send(std::string_view bytes) {
    // Bytes that are not UTF-8 are decoded with U+FFFD rather than dropped.
    auto result = engine::redact_text(sanitize_utf8(bytes));
    if (!result) return false;
    static_cast<void>(  // as above: an undeliverable line has no reader left
        app_->emit_counted(
            "stream:line",
            nlohmann::json{{"id", id_}, {"line", std::move(result.value().redacted)}}, budget_));
    return true;
  }

  AppHandle app_;
  std::string path_;
  std::string id_;
  TailHandle control_;
  std::shared_ptr<EventBudget> budget_ = std::make_shared<EventBudget>(kQueueBytes);
  std::string pending_;
};

}  // namespace

Guarded<std::unordered_map<std::string, TailHandle>>& TAILS() {
  // Never destroyed: workers and commands may run while the process exits.
  static auto* tails = new Guarded<std::unordered_map<std::string, TailHandle>>();
  return *tails;
}

std::string make_tail_id() {
  using namespace std::chrono;
  const auto since_epoch = system_clock::now().time_since_epoch();
  const std::uint64_t secs =
      since_epoch.count() < 0
          ? 0
          : static_cast<std::uint64_t>(duration_cast<seconds>(since_epoch).count());
  static std::mutex mutex;
  static std::uint64_t last_second = 0;
  static std::uint64_t in_second = 0;
  std::uint64_t n;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (in_second > 0 && secs == last_second) {
      n = ++in_second;
    } else {
      last_second = secs;
      n = in_second = 1;
    }
  }
  std::string id =
      "tail-" + std::to_string(static_cast<std::uint32_t>(::getpid())) + "-" + std::to_string(secs);
  if (n > 1) id += "-" + std::to_string(n);
  return id;
}

Result<std::string> start_tail(AppHandle app, std::string path) {
  if (trim_white_space(path).empty()) return make_error("missing path");
  std::string id = make_tail_id();
  auto control = std::make_shared<TailControl>();
  try {
    std::thread([worker = Worker(std::move(app), std::move(path), id, control)]() mutable {
      worker.run();
    }).detach();
  } catch (const std::system_error& e) {
    return make_error(std::string("could not start the tail: ") + e.what());
  }
  {
    auto tails = TAILS().write();
    if (!tails.poisoned()) (*tails)[id] = control;  // else it runs, but cannot be stopped
  }
  return id;
}

std::optional<TailActivity> tail_activity(std::string_view id) {
  auto tails = TAILS().read();
  if (tails.poisoned()) return std::nullopt;
  auto it = tails->find(std::string(id));
  if (it == tails->end()) return std::nullopt;
  return it->second->activity.load(std::memory_order_acquire);
}

bool stop_tail(std::string_view id) {
  TailHandle control;
  {
    auto tails = TAILS().write();
    if (tails.poisoned()) return false;
    auto it = tails->find(std::string(id));
    if (it == tails->end()) return false;
    control = std::move(it->second);
    tails->erase(it);
  }
  control->stop.store(true, std::memory_order_relaxed);
  return true;
}

void stop_all_tails() {
  std::unordered_map<std::string, TailHandle> stopped;
  {
    auto tails = TAILS().write();
    if (tails.poisoned()) return;
    stopped.swap(*tails);
  }
  for (auto& [id, control] : stopped) control->stop.store(true, std::memory_order_relaxed);
}

}  // namespace hg::shell
