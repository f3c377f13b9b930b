#pragma once
// Bodies of the set_rules, rule_info and list_rules commands.
#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "engine/rule.hpp"

namespace hg::engine {

Status set_rules(RulesPayload payload);
// {"custom": n, "total": n}
Result<nlohmann::json> rule_info();
// {"rules": [{"name", "priority", "source"}, ...]}
Result<nlohmann::json> list_rules();

}  // namespace hg::engine
