#pragma once
// Merging the server's rules into the built-in table and publishing the result.
#include <vector>

#include "engine/rule.hpp"
#include "sync/formats.hpp"

namespace hg::sync {

// The Rule a server rule stands for: "<SECRET>" without a replacement, case from
// case_insensitive or else an "i" in flags, priority 50 when absent.
engine::Rule to_rule(ServerRule rule);

// Replaces same-name built-in rules in place, appends the others, skips exact repeats of a
// built-in rule; compiles, then publishes the set with its custom count and names
// (engine::publish_rules).
void apply_server_rules(std::vector<ServerRule> rules);

}  // namespace hg::sync
