#pragma once
// Rule compilation and the process-wide rule state.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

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

// Priority 0 becomes 50, "(?i)" is prefixed for case-insensitive rules, patterns that fail are
// reported on standard error and left out, and the result is stably sorted by priority.
RuleSet compile_rules(std::vector<Rule> rules);

// The active rule set, created from the compiled built-in table on first use.
Guarded<RuleSet>& RULES();
// The count of custom rules.
Guarded<std::uint64_t>& RULES_META();
// Names of the rules that came from the server's rule pack.
Guarded<std::unordered_set<std::string>>& CUSTOM_RULE_NAMES();

}  // namespace hg::engine
