// Text from outside through the whole pipeline with the built-in rules: the output is valid
// UTF-8 and the same on every call.
#include "engine/redact.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support.hpp"

using namespace hg;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Texts reach the pipeline as UTF-8 (JSON strings, decoded log lines).
  const std::string text =
      sanitize_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  auto first = engine::redact_text(text);
  fuzz::check(first.ok(), "redaction succeeds", text);
  fuzz::check(fuzz::valid_utf8(first.value().redacted), "the output is valid UTF-8", text);
  auto second = engine::redact_text(text);
  fuzz::check(second.ok() && second.value().redacted == first.value().redacted &&
                  second.value().total == first.value().total,
              "redaction is deterministic", text);
  return 0;
}
