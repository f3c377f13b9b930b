#pragma once
// The rule record and the set_rules payload, read from parsed JSON values.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace hg::engine {

struct Rule {
  std::string name;
  std::string pattern;
  std::string replacement = "<SECRET>";
  bool case_insensitive = false;
  std::uint32_t priority = 0;

  bool operator==(const Rule&) const = default;
};

struct RulesPayload {
  std::vector<Rule> rules;
};

// Object form or array form; any other kind fails expecting "struct Rule".
Result<Rule> read_rule(const nlohmann::json& value);
// An array of rules in either form, read in order; the first failure is the answer.
Result<std::vector<Rule>> read_rule_list(const nlohmann::json& value);
// Object form {"rules": [...]} or array form [[...]].
Result<RulesPayload> read_rules_payload(const nlohmann::json& value);

}  // namespace hg::engine
