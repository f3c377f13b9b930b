// Log tailing against real files: every test waits on conditions with generous deadlines and
// never asserts on timing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "engine/rules_state.hpp"
#include "shell/tail.hpp"
#include "support/recording_emitter.hpp"

namespace hg::shell {
namespace {

using testing_support::Event;
using testing_support::RecordingEmitter;
namespace fs = std::filesystem;

// Read positions of this process's descriptors that have `path` open.
std::vector<long> open_positions(const fs::path& path) {
  std::vector<long> out;
  std::error_code ec;
  const auto want = fs::weakly_canonical(path, ec);
  for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code ec2;
    if (fs::read_symlink(e.path(), ec2) != want) continue;
    std::ifstream info("/proc/self/fdinfo/" + e.path().filename().string());
    std::string key;
    long pos = -1;
    while (info >> key && key != "pos:") {
    }
    info >> pos;
    out.push_back(pos);
  }
  return out;
}

int open_count(const fs::path& path) { return static_cast<int>(open_positions(path).size()); }

bool wait_until(const std::function<bool()>& pred,
                std::chrono::seconds deadline = testing_support::kStateDeadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

// True once the worker of `id` reports `activity`.
bool worker_is(const std::string& id, TailActivity activity) {
  return wait_until([&] { return tail_activity(id) == activity; });
}

std::vector<std::string> lines_of(const std::vector<Event>& events, const std::string& id) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (e.name == "stream:line" && e.payload["id"] == id) out.push_back(e.payload["line"]);
  }
  return out;
}

int ended_count(const std::vector<Event>& events, const std::string& id) {
  int n = 0;
  for (const auto& e : events) n += e.name == "stream:ended" && e.payload["id"] == id;
  return n;
}

class Tail : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/hg-tail-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ / "app.log";
    append("");
  }
  void TearDown() override {
    for (const auto& id : started_) stop_tail(id);
    // Let the workers notice before the directory goes.
    wait_until([&] { return open_count(path_) == 0; });
    fs::remove_all(dir_);
  }

  void append(const std::string& bytes, const fs::path& p = {}) {
    const int fd = ::open((p.empty() ? path_ : p).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }

  std::string start(const fs::path& p = {}) {
    auto id = start_tail(emitter_, (p.empty() ? path_ : p).string());
    EXPECT_TRUE(id.ok());
    started_.push_back(id.value());
    return id.value();
  }

  // True once the worker of `id` has read the file to its end and waits for more.
  bool worker_read_all(const std::string& id, const fs::path& p = {}) {
    const fs::path& file = p.empty() ? path_ : p;
    return wait_until([&] {
             return open_positions(file) ==
                    std::vector<long>{static_cast<long>(fs::file_size(file))};
           }) &&
           worker_is(id, TailActivity::kWaitingForData);
  }

  // Reads each event once: the emitter's lock is held while the condition is checked, and a
  // check that rescanned every event after each one would hold up fifty emitting workers.
  bool wait_lines(const std::string& id, std::size_t n) {
    std::size_t seen = 0;
    std::size_t count = 0;
    return emitter_->wait_for([&](const auto& ev) {
      for (; seen < ev.size(); ++seen) {
        count += ev[seen].name == "stream:line" && ev[seen].payload["id"] == id;
      }
      return count >= n;
    });
  }

  fs::path dir_;
  fs::path path_;
  std::vector<std::string> started_;
  std::shared_ptr<RecordingEmitter> emitter_ = std::make_shared<RecordingEmitter>();
};

TEST_F(Tail, SendsOnlyLinesAppendedAfterOpenRedactedWithLineFeeds) {
  append("existing line with me@x.org\n");
  const std::string id = start();
  ASSERT_TRUE(wait_until([&] { return open_count(path_) == 1; }));
  append("first\n\napi_key=abc123\n");
  ASSERT_TRUE(wait_lines(id, 3));
  EXPECT_EQ(lines_of(emitter_->events(), id),
            (std::vector<std::string>{"first\n", "\n", "api_key=<SECRET>\n"}));
  const auto e = emitter_->events().front();
  EXPECT_EQ(e.payload.dump(), R"({"id":")" + id + R"(","line":"first\n"})");
}

TEST_F(Tail, FileCreatedAfterStartIsFollowedFromItsEnd) {
  const fs::path later = dir_ / "later.log";
  const std::string id = start(later);
  ASSERT_TRUE(worker_is(id, TailActivity::kWaitingForFile));  // to try again
  append("already there\n", later);
  ASSERT_TRUE(wait_until([&] { return open_count(later) == 1; }));
  append("later\n", later);
  ASSERT_TRUE(wait_lines(id, 1));
  EXPECT_EQ(lines_of(emitter_->events(), id), std::vector<std::string>{"later\n"});
  stop_tail(id);
  wait_until([&] { return open_count(later) == 0; });
}

TEST_F(Tail, PartialLineIsHeldUntilItsLineFeed) {
  const std::string id = start();
  ASSERT_TRUE(wait_until([&] { return open_count(path_) == 1; }));
  append("key sk_live_abc");
  // Read and dealt with: the half-written secret must not have gone out on its own.
  ASSERT_TRUE(worker_read_all(id));
  EXPECT_TRUE(lines_of(emitter_->events(), id).empty());
  append("defgh12345 done\n");
  ASSERT_TRUE(wait_lines(id, 1));
  EXPECT_EQ(lines_of(emitter_->events(), id), std::vector<std::string>{"key <SECRET> done\n"});
}

// A file that grows without line feeds once grew the process by as much. What is held back is
// bounded (1 MiB): beyond it, it goes out as a line, never cutting a character in two.
TEST_F(Tail, HeldLineIsBoundedAndSentWithoutItsLineFeed) {
  constexpr std::size_t kBound = 1 << 20;
  const std::string id = start();
  ASSERT_TRUE(wait_until([&] { return open_count(path_) == 1; }));
  // One byte, then two-byte characters: the bound falls inside a character.
  std::string text = "-";
  while (text.size() < 2 * kBound + 1000) text += "\xC3\xA9";
  for (std::size_t at = 0; at < text.size(); at += 64 << 10) append(text.substr(at, 64 << 10));
  ASSERT_TRUE(wait_lines(id, 2));  // no line feed has been written
  append("\n");
  ASSERT_TRUE(wait_lines(id, 3));
  const auto lines = lines_of(emitter_->events(), id);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), kBound - 1);  // the character across the bound goes on
  EXPECT_EQ(lines[1].size(), kBound);
  EXPECT_EQ(lines[0] + lines[1] + lines[2], text + "\n");
}

TEST_F(Tail, StopSendsHeldLineThenExactlyOneEnded) {
  const std::string id = start();
  ASSERT_TRUE(wait_until([&] { return open_count(path_) == 1; }));
  append("no line feed yet");
  ASSERT_TRUE(worker_read_all(id));
  EXPECT_TRUE(stop_tail(id));
  EXPECT_FALSE(stop_tail(id));
  ASSERT_TRUE(emitter_->wait_for([&](const auto& ev) { return ended_count(ev, id) == 1; }));
  ASSERT_TRUE(wait_until([&] { return open_count(path_) == 0; }));
  const auto events = emitter_->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload["line"], "no line feed yet");
  EXPECT_EQ(events[1].name, "stream:ended");
  EXPECT_EQ(events[1].payload.dump(), R"({"id":")" + id + R"("})");
}

TEST_F(Tail, InvalidUtf8IsDecodedNotDropped) {
  const std::string id = start();
  ASSERT_TRUE(wait_until([&] { return open_count(path_) == 1; }));
  append("bad \xFF byte\n");
  ASSERT_TRUE(wait_lines(id, 1));
  EXPECT_EQ(lines_of(emitter_->events(), id), std::vector<std::string>{"bad \xEF\xBF\xBD byte\n"});
}

TEST_F(Tail, TruncationReopensAtTheNewEnd) {
  const std::string id = start();
  ASSERT_TRUE(wait_until([&] { return open_count(path_) == 1; }));
  append("before truncation, a long line\n");
  ASSERT_TRUE(wait_lines(id, 1));
  // One call, so the worker cannot see an intermediate state: the file keeps its first two
  // bytes, fewer than it held, and is followed from that new end.
  ASSERT_EQ(::truncate(path_.c_str(), 2), 0);
  // Reopened at the new end: the worker's descriptor reads from byte 2.
  ASSERT_TRUE(wait_until([&] { return open_positions(path_) == std::vector<long>{2}; }));
  append("after\n");
  ASSERT_TRUE(wait_lines(id, 2));
  EXPECT_EQ(lines_of(emitter_->events(), id),
            (std::vector<std::string>{"before truncation, a long line\n", "after\n"}));
}

TEST_F(Tail, PathIsUsedAsGivenAndBlankPathRefused) {
  EXPECT_EQ(start_tail(emitter_, " \xE3\x80\x80 ").error(), "missing path");
  const fs::path spaced = dir_ / " spaced.log ";
  append("", spaced);
  const std::string id = start(spaced);
  ASSERT_TRUE(wait_until([&] { return open_count(spaced) == 1; }));
  append("hello\n", spaced);
  ASSERT_TRUE(wait_lines(id, 1));
  stop_tail(id);
  wait_until([&] { return open_count(spaced) == 0; });
}

TEST_F(Tail, TailsStartedInOneSecondGetDistinctIdsAndBothStop) {
  const std::string a = start();
  const std::string b = start();
  ASSERT_NE(a, b);
  if (b.size() > a.size()) {
    EXPECT_EQ(b, a + "-2");  // same second
  }
  EXPECT_TRUE(stop_tail(a));
  EXPECT_TRUE(stop_tail(b));
  ASSERT_TRUE(emitter_->wait_for(
      [&](const auto& ev) { return ended_count(ev, a) == 1 && ended_count(ev, b) == 1; }));
}

// A reloaded page cannot stop the tails its predecessor started: the window stops them all.
TEST_F(Tail, StopAllEndsEveryRegisteredTailOnce) {
  const std::string a = start();
  const std::string b = start();
  stop_all_tails();
  ASSERT_TRUE(emitter_->wait_for(
      [&](const auto& ev) { return ended_count(ev, a) == 1 && ended_count(ev, b) == 1; }));
  EXPECT_FALSE(stop_tail(a));
  EXPECT_FALSE(stop_tail(b));
}

TEST_F(Tail, FiftyTailsOnOneFileEachDeliverEveryLine) {
  std::vector<std::string> ids;
  for (int i = 0; i < 50; ++i) ids.push_back(start());
  ASSERT_TRUE(wait_until([&] { return open_count(path_) == 50; }));
  std::string block;
  for (int i = 0; i < 200; ++i) block += "line " + std::to_string(i) + "\n";
  append(block);
  for (const auto& id : ids) ASSERT_TRUE(wait_lines(id, 200)) << id;
  // One copy of the 10,000 events for all the checks: sanitizer builds copy them slowly.
  const auto events = emitter_->events();
  for (const auto& id : ids) {
    const auto lines = lines_of(events, id);
    ASSERT_EQ(lines.size(), 200u);
    EXPECT_EQ(lines[199], "line 199\n");
  }
  for (const auto& id : ids) EXPECT_TRUE(stop_tail(id));
  std::size_t seen = 0;
  std::size_t ended = 0;
  ASSERT_TRUE(emitter_->wait_for([&](const auto& ev) {
    for (; seen < ev.size(); ++seen) ended += ev[seen].name == "stream:ended";
    return ended >= ids.size();
  }));
  const auto all = emitter_->events();
  for (const auto& id : ids) EXPECT_EQ(ended_count(all, id), 1) << id;
}

// A page that has not yet taken the events it was sent: the tail's events are counted and
// kept until released.
class SlowPage : public RecordingEmitter {
 public:
  Status emit_counted(std::string_view event, const nlohmann::json& payload,
                      const std::shared_ptr<EventBudget>& budget) override {
    const std::size_t bytes = payload.dump().size();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      budget_ = budget;
      if (!taking_) {
        budget->take(bytes);
        held_ += bytes;
      }
    }
    return emit(event, payload);
  }
  // From now on every event is taken at once, and those held so far are released.
  void take_all() {
    std::lock_guard<std::mutex> lock(mutex_);
    taking_ = true;
    if (budget_) budget_->give_back(held_);
    held_ = 0;
  }
  std::shared_ptr<EventBudget> budget() {
    std::lock_guard<std::mutex> lock(mutex_);
    return budget_;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<EventBudget> budget_;
  std::size_t held_ = 0;
  bool taking_ = false;
};

// True once the worker of `id` waits for `page` to take its events.
bool waits_for_page(SlowPage& page, const std::string& id) {
  return wait_until([&] {
    auto budget = page.budget();
    return budget && budget->queued() >= (std::size_t{4} << 20) &&
           tail_activity(id) == TailActivity::kWaitingForPage;
  });
}

// A writer far faster than the page: the worker stops reading once its events fill their
// bound, the file keeps the rest, and every line arrives in order once the page takes them.
TEST_F(Tail, FullQueueStopsReadingAndLosesNothing) {
  auto page = std::make_shared<SlowPage>();
  emitter_ = page;
  const std::string id = start();
  ASSERT_TRUE(wait_until([&] { return open_count(path_) == 1; }));
  constexpr int kLines = 100000;  // 2.5 MB of lines, 6.5 MB of events: beyond the bound
  std::string block;
  for (int i = 0; i < kLines; ++i) block += "line " + std::to_string(i) + " of the burst\n";
  append(block);
  ASSERT_TRUE(waits_for_page(*page, id));
  const auto positions = open_positions(path_);
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_LT(positions[0], static_cast<long>(block.size()));  // the file holds the rest
  page->take_all();
  ASSERT_TRUE(wait_lines(id, kLines));
  const auto lines = lines_of(emitter_->events(), id);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines));
  for (int i = 0; i < kLines; ++i) {
    ASSERT_EQ(lines[i], "line " + std::to_string(i) + " of the burst\n") << i;
  }
}

// Stopped while its queue is full: the worker still notices, sends its held line and one
// "stream:ended", and what was queued before may be dropped.
TEST_F(Tail, StopWithFullQueueEndsWithHeldLineThenEnded) {
  auto page = std::make_shared<SlowPage>();
  emitter_ = page;
  const std::string id = start();
  ASSERT_TRUE(wait_until([&] { return open_count(path_) == 1; }));
  std::string block;
  while (block.size() < (std::size_t{6} << 20)) block += "filler line for the queue\n";
  append(block + "held without its line feed");
  ASSERT_TRUE(waits_for_page(*page, id));
  const auto generation = page->budget()->generation();
  EXPECT_TRUE(stop_tail(id));
  ASSERT_TRUE(emitter_->wait_for([&](const auto& ev) { return ended_count(ev, id) == 1; }));
  ASSERT_TRUE(wait_until([&] { return open_count(path_) == 0; }));
  EXPECT_NE(page->budget()->generation(), generation);  // what is queued may be dropped
  const auto events = emitter_->events();
  EXPECT_EQ(events.back().name, "stream:ended");
  EXPECT_EQ(ended_count(events, id), 1);
}

// A FIFO: with no writer the worker must still see its stop flag; with one, lines arrive.
TEST_F(Tail, FifoWithoutWriterStopsAndWithWriterIsFollowed) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string idle = start(fifo);
  ASSERT_TRUE(wait_until([&] { return open_count(fifo) == 1; }));
  EXPECT_TRUE(stop_tail(idle));
  ASSERT_TRUE(emitter_->wait_for([&](const auto& ev) { return ended_count(ev, idle) == 1; }));
  ASSERT_TRUE(wait_until([&] { return open_count(fifo) == 0; }));

  const std::string id = start(fifo);
  ASSERT_TRUE(wait_until([&] { return open_count(fifo) == 1; }));
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string text = "login: me@x.org\nsecond\n";
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ASSERT_TRUE(wait_lines(id, 2));
  ::close(fd);  // the writer gone: the worker waits for another
  EXPECT_EQ(lines_of(emitter_->events(), id),
            (std::vector<std::string>{"login: <EMAIL>\n", "second\n"}));
  EXPECT_TRUE(stop_tail(id));
  ASSERT_TRUE(emitter_->wait_for([&](const auto& ev) { return ended_count(ev, id) == 1; }));
}

TEST_F(Tail, UnusableRuleSetEndsTheWorkerWithoutEnded) {
  const std::string id = start();
  ASSERT_TRUE(wait_until([&] { return open_count(path_) == 1; }));
  engine::RULES().poison_for_test();
  append("anything\n");
  ASSERT_TRUE(wait_until([&] { return open_count(path_) == 0; }));  // the worker closed and left
  EXPECT_TRUE(emitter_->events().empty());
  EXPECT_TRUE(stop_tail(id));  // still registered
}

TEST_F(Tail, UnusableRegistryLock) {
  TAILS().poison_for_test();
  auto id = start_tail(emitter_, path_.string());
  ASSERT_TRUE(id.ok());  // runs unregistered
  EXPECT_FALSE(stop_tail(id.value()));
  // It cannot be stopped; the process ending ends it.
}

}  // namespace
}  // namespace hg::shell
