#include "engine/rule_commands.hpp"

#include <utility>

#include "engine/rules_state.hpp"

namespace hg::engine {

Status set_rules(RulesPayload payload) {
  RuleSet compiled = compile_rules(std::move(payload.rules));  // before any lock is taken
  const std::uint64_t count = compiled.size();
  return publish_rules(std::move(compiled), RuleSetMeta{count, std::nullopt});
}

Result<nlohmann::json> rule_info() {
  // The count is read while the rule set is held, so both numbers belong to the same set: a
  // writer replaces the two together.
  std::uint64_t total = 0;
  std::uint64_t custom = 0;
  {
    auto rules = RULES().read();
    if (rules.poisoned()) return make_error("rules lock");
    total = (*rules)->size();
    auto meta = RULES_META().read();
    if (meta.poisoned()) return make_error("rules meta lock");
    custom = *meta;
  }
  return nlohmann::json{{"custom", custom}, {"total", total}};
}

Result<nlohmann::json> list_rules() {
  RuleSetPtr set;
  std::unordered_set<std::string> custom;
  {
    auto rules = RULES().read();
    if (rules.poisoned()) return make_error("rules lock");
    auto names = CUSTOM_RULE_NAMES().read();
    if (names.poisoned()) return make_error("rules meta lock");
    set = *rules;
    custom = *names;
  }
  auto entries = nlohmann::json::array();
  for (const auto& r : *set) {
    entries.push_back({{"name", r.name},
                       {"priority", r.priority},
                       {"source", custom.count(r.name) ? "custom" : "built-in"}});
  }
  return nlohmann::json{{"rules", std::move(entries)}};
}

}  // namespace hg::engine
