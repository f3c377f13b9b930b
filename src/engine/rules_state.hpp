#pragma once
// Rule compilation and the process-wide rule state.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/result.hpp"
#include "base/rwlock.hpp"
#include "engine/regex.hpp"
#include "engine/rule.hpp"

namespace hg::engine {

struct CompiledRule {
  std::string name;
  std::shared_ptr<const Regex> regex;
  std::string replacement;
  std::uint32_t priority = 0;
};

using RuleSet = std::vector<CompiledRule>;
// A rule set once published is never changed: a redaction keeps the one it started with for as
// long as it runs, while a writer puts a new one in place.
using RuleSetPtr = std::shared_ptr<const RuleSet>;

// Priority 0 becomes 50, "(?i)" is prefixed for case-insensitive rules, patterns that fail are
// reported on standard error and left out, and the result is stably sorted by priority.
RuleSet compile_rules(std::vector<Rule> rules);

// The active rule set, created from the compiled built-in table on first use. Readers copy the
// pointer under the read lock and work on their copy after releasing it, so the lock is held
// only for the copy and a writer only for the exchange.
Guarded<RuleSetPtr>& RULES();
// The count of custom rules.
Guarded<std::uint64_t>& RULES_META();
// Names of the rules that came from the server's rule pack.
Guarded<std::unordered_set<std::string>>& CUSTOM_RULE_NAMES();

// What a writer puts in place besides the rules: the custom count, and the custom names when
// the writer owns them (the rule pack does; set_rules leaves the names as they are).
struct RuleSetMeta {
  std::uint64_t custom = 0;
  std::optional<std::unordered_set<std::string>> custom_names;
};

// The one way to replace the active rules. Takes RULES, then (still holding it) RULES_META and
// CUSTOM_RULE_NAMES, so rule_info and list_rules never see rules beside the count or names of
// another set. An unusable RULES lock changes nothing and is the error "failed to acquire rules
// lock"; an unusable lock of the count or the names leaves that value as it was and is no error.
// The replaced set is released after the locks, by the last redaction still using it.
Status publish_rules(RuleSet compiled, RuleSetMeta meta);

}  // namespace hg::engine
