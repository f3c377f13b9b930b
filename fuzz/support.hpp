#pragma once
// Shared pieces of the fuzz harnesses: failing loudly, UTF-8 checks, a quiet standard error,
// plain RE2's iteration as the oracle for the engine's narrowed searches, and a fresh thread to
// compare answers that must not depend on what ran before.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/utf8.hpp"
#include "engine/regex.hpp"
#include "support/regex_reference.hpp"

namespace hg::fuzz {

// A broken property: say which, with the input's relevant part, and stop the run.
[[noreturn]] inline void fail(const char* property, std::string_view detail = {}) {
  std::fprintf(stderr, "\n*** property broken: %s\n%.*s\n", property,
               static_cast<int>(std::min<std::size_t>(detail.size(), 2000)), detail.data());
  std::abort();
}

inline void check(bool ok, const char* property, std::string_view detail = {}) {
  if (!ok) fail(property, detail);
}

inline bool valid_utf8(std::string_view s) { return sanitize_utf8(s) == s; }

// Standard error sent to /dev/null while it lives (rule compilation reports every failure).
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, 2);
      ::close(null);
    }
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, 2);
      ::close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

// What `f` returns, computed on a thread of its own: it starts without the per-thread state
// (pooled match records and whatever else a thread keeps) that earlier inputs left on the
// fuzzing thread, so that an answer that depends on them shows as a difference from the same
// call made here.
template <class F>
auto on_fresh_thread(F&& f) -> decltype(f()) {
  std::optional<decltype(f())> out;
  std::thread([&] { out.emplace(f()); }).join();
  return std::move(*out);
}

// Every match with its groups and start, as a list of texts ("<none>" for a group that did not
// take part).
using test_support::engine_matches;
using test_support::Matches;
using test_support::reference_matches;

// The narrowed searches (with and without the text's facts) find exactly what plain RE2 finds,
// and facts never rule out a text that holds a match.
inline void check_never_blind(const engine::Regex& r, std::string_view text,
                              std::string_view what) {
  const Matches expected = reference_matches(r, text);
  if (engine_matches(r, text, nullptr) != expected) fail("narrowed search = plain RE2", what);
  const engine::TextFacts facts(text);
  if (engine_matches(r, text, &facts) != expected) {
    fail("narrowed search with text facts = plain RE2", what);
  }
  if (!expected.empty() && !r.may_match(facts)) fail("facts never rule out a match", what);
}

}  // namespace hg::fuzz
