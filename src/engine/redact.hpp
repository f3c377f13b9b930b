#pragma once
// The redaction pipeline: zero-width removal, NFKC, CSV columns, key-value passes, rules.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "engine/rules_state.hpp"

namespace hg::engine {

struct RedactResult {
  std::string redacted;
  std::uint32_t total = 0;
};

// Fails only with "rules poisoned", when the rule set's lock is unusable. Works on the rule set
// that is active when it starts, to the end, without holding the lock meanwhile: a replacement
// never waits for a redaction.
Result<RedactResult> redact_text(std::string_view text);

// The active rule set for one redaction (taken under the read lock, then released); fails with
// "rules poisoned" as redact_text does. With redact_with, a caller fixes the rule set at one
// moment and redacts later: the command dispatcher takes it in call order, then redacts on a
// worker.
Result<RuleSetPtr> rules_for_redaction();
RedactResult redact_with(const RuleSet& rules, std::string_view text);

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
