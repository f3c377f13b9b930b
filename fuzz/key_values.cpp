// The key-value passes: the copying and the in-place forms give the same text and count, the
// output is valid UTF-8, and the count only grows.
#include "engine/key_values.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support.hpp"

using namespace hg;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text =
      sanitize_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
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
  return 0;
}
