// Text from outside through the whole pipeline with the built-in rules: the output is valid
// UTF-8, every built-in rule's narrowed search finds in the text what plain RE2 finds, and the
// answer does not depend on what ran before: on a fresh thread, on the fuzzing thread twice,
// and after the previous input has been redacted again, it is the same.
#include "engine/redact.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "engine/rules_state.hpp"
#include "support.hpp"

using namespace hg;

namespace {

std::pair<std::string, std::uint32_t> answer(const std::string& text) {
  auto result = engine::redact_text(text);
  fuzz::check(result.ok(), "redaction succeeds", text);
  fuzz::check(fuzz::valid_utf8(result.value().redacted), "the output is valid UTF-8", text);
  return {result.value().redacted, result.value().total};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string previous_text;
  static std::pair<std::string, std::uint32_t> previous_answer;
  static bool have_previous = false;
  // Texts reach the pipeline as UTF-8 (JSON strings, decoded log lines).
  const std::string text =
      sanitize_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto fresh = fuzz::on_fresh_thread([&] { return answer(text); });
  fuzz::check(answer(text) == fresh, "the same answer here as on a fresh thread", text);
  fuzz::check(answer(text) == fresh, "redaction is deterministic", text);
  if (have_previous) {
    const std::string both = previous_text + "\n--- then ---\n" + text;
    fuzz::check(answer(previous_text) == previous_answer,
                "the previous input's answer after this input", both);
    fuzz::check(answer(text) == fresh, "the same answer after the previous input", both);
  }
  const engine::RuleSetPtr rules = *engine::RULES().read();
  for (const auto& rule : *rules) fuzz::check_never_blind(*rule.regex, text, text);
  previous_text = text;
  previous_answer = fresh;
  have_previous = true;
  return 0;
}
