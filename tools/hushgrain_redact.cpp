// hushgrain-redact: runs the redaction pipeline on standard input, for trying rules and
// reproducing reports from the command line.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "engine/redact.hpp"

namespace {

constexpr const char* kUsage =
    "usage: hushgrain-redact [--lines]\n"
    "\n"
    "Reads standard input, redacts it with the built-in rules and prints the answer as one\n"
    "line of JSON: {\"redacted\":...,\"total\":...}. Bytes that are not valid UTF-8 are\n"
    "replaced with U+FFFD first.\n"
    "\n"
    "  --lines   redact each input line (with its line feed) on its own, as a log follower\n"
    "            does, and print one answer per line\n"
    "  --help    print this text\n";

bool write_all(std::string_view s) {
  return std::fwrite(s.data(), 1, s.size(), stdout) == s.size();
}

// Redacts one text and prints its answer. Returns the process status on failure, 0 otherwise.
int redact_and_print(std::string_view raw, std::string& out) {
  const std::string text = hg::sanitize_utf8(raw);
  auto result = hg::engine::redact_text(text);
  if (!result) {
    std::fprintf(stderr, "hushgrain-redact: %s\n", result.error().c_str());
    return 1;
  }
  out = hg::engine::to_json(result.value()).dump();
  out += '\n';
  if (!write_all(out)) {
    std::fprintf(stderr, "hushgrain-redact: write failed: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

// Reads up to `buf.size()` bytes; returns 0 at end of input and -1 on error. Plain read(2),
// so that lines from a slow pipe are answered as soon as they arrive.
ssize_t read_some(std::string& buf) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buf.data(), buf.size());
    if (n >= 0 || errno != EINTR) return n;
  }
}

int read_error() {
  std::fprintf(stderr, "hushgrain-redact: read failed: %s\n", std::strerror(errno));
  return 1;
}

int run_whole() {
  std::string input;
  std::string buf(1 << 16, '\0');
  for (;;) {
    const ssize_t n = read_some(buf);
    if (n < 0) return read_error();
    if (n == 0) break;
    input.append(buf.data(), static_cast<std::size_t>(n));
  }
  std::string out;
  if (const int rc = redact_and_print(input, out)) return rc;
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int run_lines() {
  std::string pending;  // bytes of the line not yet ended by a line feed
  std::string buf(1 << 16, '\0');
  std::string out;
  for (;;) {
    const ssize_t n = read_some(buf);
    if (n < 0) return read_error();
    if (n == 0) break;
    // Only the new bytes can hold a line feed, so a long line read in many pieces is scanned
    // once rather than once per piece.
    std::size_t start = 0;
    std::size_t lf = pending.size();
    pending.append(buf.data(), static_cast<std::size_t>(n));
    while ((lf = pending.find('\n', lf)) != std::string::npos) {
      const std::string_view line(pending.data() + start, lf + 1 - start);
      if (const int rc = redact_and_print(line, out)) return rc;
      start = ++lf;
    }
    pending.erase(0, start);
    if (std::fflush(stdout) != 0) return 1;
  }
  // A last line without a line feed is still a line; empty input has no lines.
  if (!pending.empty()) {
    if (const int rc = redact_and_print(pending, out)) return rc;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool lines = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--lines") {
      lines = true;
      continue;
    }
    std::fprintf(stderr, "hushgrain-redact: unknown option '%s'\n\n%s", argv[i], kUsage);
    return 2;
  }
  try {
    return lines ? run_lines() : run_whole();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hushgrain-redact: %s\n", e.what());
    return 1;
  }
}
