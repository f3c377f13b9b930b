#pragma once
// The redaction pipeline: zero-width removal, NFKC, CSV columns, key-value passes, rules.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace hg::engine {

struct RedactResult {
  std::string redacted;
  std::uint32_t total = 0;
};

// Fails only with "rules poisoned", when the rule set's lock is unusable.
Result<RedactResult> redact_text(std::string_view text);

// The text without Unicode White_Space at either end.
std::string_view trim_white_space(std::string_view s);

// Fields of one CSV line; always at least one.
std::vector<std::string> split_csv_line(std::string_view line);

// {"redacted": ..., "total": ...}
nlohmann::json to_json(const RedactResult& r);

// Saturating addition for the replacement count.
inline std::uint32_t add_saturating(std::uint32_t a, std::uint64_t b) {
  const std::uint64_t s = static_cast<std::uint64_t>(a) + b;
  return s > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(s);
}

}  // namespace hg::engine
