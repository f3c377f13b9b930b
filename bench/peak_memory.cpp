// Peak memory of one whole-text redaction of the 10 MiB corpus: the growth of the resident set
// over the process's size just before the call (input already built, rule set compiled), as a
// multiple of the input's size. The peak is reset through /proc/self/clear_refs and read from
// VmHWM, so Linux only.
#include <cstdio>
#include <fstream>
#include <string>

#include "corpus.hpp"
#include "engine/redact.hpp"

namespace {

// A "Vm...:" line of /proc/self/status in KiB, or -1.
long status_kib(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t bytes = argc > 1 ? std::stoul(argv[1]) : (10u << 20);
  const hg::bench::Corpus corpus = hg::bench::make_corpus(bytes);
  if (!hg::engine::redact_text("warm-up")) return 1;
  std::ofstream("/proc/self/clear_refs") << "5";  // resets VmHWM to the current size
  const long before = status_kib("VmRSS");
  const auto r = hg::engine::redact_text(corpus.text);
  if (!r) return 1;
  const long peak = status_kib("VmHWM");
  const double input_kib = static_cast<double>(bytes) / 1024.0;
  std::printf(
      "input %.0f KiB, resident before %ld KiB, peak %ld KiB: growth %ld KiB = %.2f x input\n",
      input_kib, before, peak, peak - before, static_cast<double>(peak - before) / input_kib);
  return 0;
}
