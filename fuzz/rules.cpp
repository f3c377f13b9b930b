// The set_rules payload from outside: read by the rule reader, compiled by set_rules; every
// rule that compiled is never blind on a few sample texts (and on this input's and the previous
// input's bytes taken as text), and redaction with the new set keeps text valid UTF-8 and gives
// each sample the same answer on a fresh thread, here, and after the other samples. The
// built-in set is put back after each input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_text.hpp"
#include "engine/redact.hpp"
#include "engine/rule.hpp"
#include "engine/rule_commands.hpp"
#include "engine/rules_state.hpp"
#include "support.hpp"
#include "sync/formats.hpp"

using namespace hg;

namespace {

const std::string_view kSamples[] = {
    "",
    "login password hunter2 and token=abc123",
    "a\xC3\xA9 b \xE2\x84\xAA\xC5\xBF k s K S 0 9 _ -\r\n\tx",
    "ghp_aaaaaaaaaaaaaaaaaaaaaaaa me@x.org +41 44 668 18 00 10.0.0.1 [a] {b} (c) |d|",
    "\xEF\xBC\x91\xD9\xA3\xC2\xA0 \xF0\x9F\x98\x80 \x0B\x0C",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const engine::RuleSetPtr built_in = *engine::RULES().read();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parse_document(text);
  if (!value) return 0;
  auto payload = engine::read_rules_payload(value.value());
  if (!payload) {
    fuzz::check(!payload.error().empty(), "a refusal says why", text);
    return 0;
  }
  {
    fuzz::QuietStderr quiet;  // compile failures are reported there
    fuzz::check(engine::set_rules(std::move(payload).value()).ok(), "set_rules succeeds", text);
  }
  static std::string previous;
  std::vector<std::string> samples(std::begin(kSamples), std::end(kSamples));
  samples.push_back(sanitize_utf8(text));
  samples.push_back(previous);
  previous = samples[samples.size() - 2];
  {
    auto rules = engine::RULES().read();
    for (const auto& rule : **rules) {
      for (const auto& sample : samples) fuzz::check_never_blind(*rule.regex, sample, text);
    }
  }
  auto answer = [&](const std::string& sample) {
    auto result = engine::redact_text(sample);
    fuzz::check(result.ok(), "redaction succeeds", text);
    fuzz::check(fuzz::valid_utf8(result.value().redacted), "redaction output is valid UTF-8", text);
    return std::pair(result.value().redacted, result.value().total);
  };
  std::vector<std::pair<std::string, std::uint32_t>> fresh;
  for (const auto& sample : samples) {
    fresh.push_back(fuzz::on_fresh_thread([&] { return answer(sample); }));
  }
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      fuzz::check(answer(samples[i]) == fresh[i],
                  "a sample's answer here and after the others = on a fresh thread",
                  std::string(text) + "\n--- sample ---\n" + samples[i]);
    }
  }
  *engine::RULES().write() = built_in;
  return 0;
}
