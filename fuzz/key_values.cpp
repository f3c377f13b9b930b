// The key-value passes: the copying and the in-place forms give the same text and count, the
// output is valid UTF-8, the count only grows, and the answer does not depend on what ran
// before (a fresh thread, the fuzzing thread twice, and after the previous input again).
#include "engine/key_values.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "support.hpp"

using namespace hg;

namespace {

std::pair<std::string, std::uint32_t> answer(const std::string& text) {
  std::uint32_t copied_total = 7;
  const std::string copied = engine::redact_key_values(text, copied_total);
  fuzz::check(fuzz::valid_utf8(copied), "the output is valid UTF-8", text);
  fuzz::check(copied_total >= 7, "the count only grows", text);
  fuzz::check(copied_total > 7 || copied == text, "an unchanged count leaves the text", text);

  std::string in_place = text;
  engine::TextFacts facts(in_place);
  std::uint32_t in_place_total = 7;
  engine::redact_key_values_in_place(in_place, facts, in_place_total);
  fuzz::check(in_place == copied && in_place_total == copied_total, "in place = copying",
              text + "\n--- copying ---\n" + copied + "\n--- in place ---\n" + in_place);
  return {copied, copied_total};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string previous_text;
  static std::pair<std::string, std::uint32_t> previous_answer;
  static bool have_previous = false;
  const std::string text =
      sanitize_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto fresh = fuzz::on_fresh_thread([&] { return answer(text); });
  fuzz::check(answer(text) == fresh, "the same answer here as on a fresh thread", text);
  fuzz::check(answer(text) == fresh, "the same answer the second time", text);
  if (have_previous) {
    const std::string both = previous_text + "\n--- then ---\n" + text;
    fuzz::check(answer(previous_text) == previous_answer,
                "the previous input's answer after this input", both);
    fuzz::check(answer(text) == fresh, "the same answer after the previous input", both);
  }
  previous_text = text;
  previous_answer = fresh;
  have_previous = true;
  return 0;
}
