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

// Fields of one CSV line; always at least one.
std::vector<std::string> split_csv_line(std::string_view line);

// {"redacted": ..., "total": ...}
nlohmann::json to_json(const RedactResult& r);

}  // namespace hg::engine
