// Throughput of the redaction pipeline on realistic text, line by line as a log follower
// calls it, and on inputs built to expose super-linear behaviour.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.hpp"
#include "engine/redact.hpp"

namespace {

using hg::bench::Corpus;

constexpr std::int64_t kKiB = 1 << 10;
constexpr std::int64_t kMiB = 1 << 20;

// Corpora are built once per size, outside every timed loop.
const Corpus& corpus(std::int64_t bytes) {
  static std::map<std::int64_t, Corpus> cache;
  auto it = cache.find(bytes);
  if (it == cache.end()) {
    it = cache.emplace(bytes, hg::bench::make_corpus(static_cast<std::size_t>(bytes))).first;
  }
  return it->second;
}

const hg::bench::Corpus& secret_lines(std::int64_t bytes) {
  static std::map<std::int64_t, Corpus> cache;
  auto it = cache.find(bytes);
  if (it == cache.end()) {
    it = cache.emplace(bytes, hg::bench::make_secret_lines(static_cast<std::size_t>(bytes))).first;
  }
  return it->second;
}

const std::string& digit_run(std::int64_t digits) {
  static std::map<std::int64_t, std::string> cache;
  auto it = cache.find(digits);
  if (it == cache.end()) {
    it = cache.emplace(digits, hg::bench::make_digit_run(static_cast<std::size_t>(digits))).first;
  }
  return it->second;
}

const std::string& prose(std::int64_t bytes) {
  static std::map<std::int64_t, std::string> cache;
  auto it = cache.find(bytes);
  if (it == cache.end()) {
    it = cache.emplace(bytes, hg::bench::make_prose_paragraph(static_cast<std::size_t>(bytes)))
             .first;
  }
  return it->second;
}

// Redacts `text` once per iteration. Returns false (and marks the run) if the rule set failed.
bool redact_whole(benchmark::State& state, const std::string& text) {
  std::uint32_t total = 0;
  for (auto _ : state) {
    auto r = hg::engine::redact_text(text);
    if (!r) {
      state.SkipWithError(r.error().c_str());
      return false;
    }
    total = r.value().total;
    benchmark::DoNotOptimize(r.value().redacted.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["redactions"] = static_cast<double>(total);
  return true;
}

void BM_WholeText(benchmark::State& state) {
  const Corpus& c = corpus(state.range(0));
  if (!redact_whole(state, c.text)) return;
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(c.lines));
  state.counters["secret_lines_pct"] = 100.0 * c.secret_lines / c.lines;
}
BENCHMARK(BM_WholeText)->Arg(1 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeText)->Arg(10 * kMiB)->Unit(benchmark::kMillisecond)->Iterations(3);

// One call per line, each line with its line feed, as the log follower makes them.
void BM_LineByLine(benchmark::State& state) {
  const Corpus& c = corpus(state.range(0));
  static std::map<std::int64_t, std::vector<std::string_view>> split;
  auto it = split.find(state.range(0));
  if (it == split.end()) it = split.emplace(state.range(0), hg::bench::split_lines(c.text)).first;
  const std::vector<std::string_view>& lines = it->second;
  std::uint64_t total = 0;
  for (auto _ : state) {
    total = 0;
    for (const std::string_view line : lines) {
      auto r = hg::engine::redact_text(line);
      if (!r) {
        state.SkipWithError(r.error().c_str());
        return;
      }
      total += r.value().total;
      benchmark::DoNotOptimize(r.value().redacted.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(c.text.size()));
  state.counters["redactions"] = static_cast<double>(total);
}
BENCHMARK(BM_LineByLine)->Arg(10 * kMiB)->Unit(benchmark::kMillisecond)->Iterations(2);

// A long run of digits ended by a letter: every digit is a candidate start for the card,
// phone, account and base64 rules. Doubling the length must double the time.
void BM_DigitRun(benchmark::State& state) {
  const std::string& text = digit_run(state.range(0));
  if (!redact_whole(state, text)) return;
  state.SetItemsProcessed(state.iterations());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DigitRun)
    ->Arg(100 * kKiB)
    ->Arg(200 * kKiB)
    ->Arg(400 * kKiB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Complexity(benchmark::oN);

// One line of prose words: no line end for line-anchored patterns, and spaces that the
// e-mail rule's first class accepts, so a backtracking search would rescan the whole line.
void BM_ProseParagraph(benchmark::State& state) {
  const std::string& text = prose(state.range(0));
  if (!redact_whole(state, text)) return;
  state.SetItemsProcessed(state.iterations());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ProseParagraph)
    ->Arg(1 * kMiB)
    ->Arg(2 * kMiB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Complexity(benchmark::oN);

// Every line carries a secret or a personal datum: nothing can be skipped, every pass finds
// work. The 5 MiB and 10 MiB runs must take twice the time of the 2.5 MiB and 5 MiB ones.
void BM_SecretLines(benchmark::State& state) {
  const Corpus& c = secret_lines(state.range(0));
  if (!redact_whole(state, c.text)) return;
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(c.lines));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SecretLines)
    ->Arg(10 * kMiB / 4)
    ->Arg(10 * kMiB / 2)
    ->Arg(10 * kMiB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Build the rule set before any timing, so its compilation is not charged to the first case.
  if (auto r = hg::engine::redact_text("warm-up"); !r) {
    std::fprintf(stderr, "redact_bench: %s\n", r.error().c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
