// Log-follower figures: the delay from a line being appended to its "stream:line" event (with
// the 200 ms poll), and the lines per second one tail sustains against a fast writer.
// Prints its figures; no assertions.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "shell/events.hpp"
#include "shell/tail.hpp"

namespace {

using Clock = std::chrono::steady_clock;

class TimingEmitter : public hg::shell::EventEmitter {
 public:
  hg::Status emit(std::string_view event, const nlohmann::json&) override {
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    if (event == "stream:line") {
      times_.push_back(now);
    } else {
      ended_ = true;
    }
    cv_.notify_all();
    return hg::ok_status();
  }
  void wait_lines(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return times_.size() >= n; });
  }
  void wait_ended() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return ended_; });
  }
  std::vector<Clock::time_point> times() {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Clock::time_point> times_;
  bool ended_ = false;
};

void append(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
}

std::string log_line(std::size_t i) {
  static const char* kinds[] = {
      "INFO request served path=/api/items/%zu status=200 duration_ms=12",
      "WARN slow query user=alice@example.com took 812 ms (row %zu)",
      "DEBUG token=ghp_abcdefghijklmnopqrstuvwxyz0123456789 refreshed for job %zu",
      "INFO client 10.0.%zu.7 connected from Zurich, phone +41 44 123 45 67"};
  char buf[256];
  std::snprintf(buf, sizeof buf, kinds[i % 4], i);
  return std::string("2026-12-16T10:00:00Z ") + buf + "\n";
}

// The tail skips what the file holds when it opens it; give it that moment (one open retry).
void wait_open() { std::this_thread::sleep_for(std::chrono::milliseconds(700)); }

}  // namespace

int main() {
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/hg-tailbench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;

  {  // Delay: 1,000 lines at irregular intervals.
    const fs::path path = dir / "latency.log";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    auto emitter = std::make_shared<TimingEmitter>();
    auto id = hg::shell::start_tail(emitter, path.string()).value();
    wait_open();
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> gap_ms(0, 30);
    std::vector<Clock::time_point> written;
    for (std::size_t i = 0; i < 1000; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms(rng)));
      written.push_back(Clock::now());
      append(fd, log_line(i));
    }
    emitter->wait_lines(1000);
    hg::shell::stop_tail(id);
    emitter->wait_ended();
    const auto got = emitter->times();
    std::vector<double> ms;
    for (std::size_t i = 0; i < 1000; ++i) {
      ms.push_back(std::chrono::duration<double, std::milli>(got[i] - written[i]).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("append-to-event delay over 1000 lines: median %.1f ms, p99 %.1f ms, max %.1f ms\n",
                ms[500], ms[989], ms.back());
    ::close(fd);
  }

  {  // Throughput: 1,000,000 lines written as fast as possible.
    const fs::path path = dir / "throughput.log";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    auto emitter = std::make_shared<TimingEmitter>();
    auto id = hg::shell::start_tail(emitter, path.string()).value();
    wait_open();
    constexpr std::size_t kLines = 1000000;
    const auto start = Clock::now();
    std::thread writer([&] {
      std::string block;
      for (std::size_t i = 0; i < kLines; ++i) {
        block += log_line(i);
        if (block.size() > 64 * 1024) {
          append(fd, block);
          block.clear();
        }
      }
      append(fd, block);
    });
    writer.join();
    const auto written = Clock::now();
    emitter->wait_lines(kLines);
    const auto done = Clock::now();
    hg::shell::stop_tail(id);
    emitter->wait_ended();
    const double secs = std::chrono::duration<double>(done - start).count();
    std::printf("1,000,000 lines: writer done in %.2f s, all events in %.2f s: %.0f lines/s\n",
                std::chrono::duration<double>(written - start).count(), secs, kLines / secs);
    ::close(fd);
  }
  fs::remove_all(dir);
  return 0;
}
