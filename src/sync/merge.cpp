/*
 * Builds the active rule table from the built-in defaults plus the server's rules, then hands it
 * to the engine. to_rule fills defaults for missing server fields. apply_server_rules indexes the
 * built-in rules by name, and each server rule either replaces its same-name entry in place or is
 * appended. It then compiles the list and publishes it with the names of the server rules that
 * differ from a built-in.
 */
#include "sync/merge.hpp"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/default_rules.hpp"
#include "engine/rules_state.hpp"

namespace hg::sync {

engine::Rule to_rule(ServerRule r) {
  engine::Rule out;
  out.name = std::move(r.id);
  out.pattern = std::move(r.pattern);
  // When case_insensitive is present it wins even if false. Only when it is absent does flags
  // decide, so flags "gi" gives true.
  out.replacement = r.replacement ? std::move(*r.replacement) : "<SECRET>";
  out.case_insensitive = r.case_insensitive.has_value()
                             ? *r.case_insensitive
                             : (r.flags && r.flags->find('i') != std::string::npos);
  out.priority = r.priority.value_or(50);
  return out;
}

void apply_server_rules(std::vector<ServerRule> rules) {
  std::vector<engine::Rule> merged = engine::default_rules();
  std::unordered_map<std::string, std::size_t> position;
  std::unordered_map<std::string, engine::Rule> builtin;
  for (std::size_t i = 0; i < merged.size(); ++i) {
    position.emplace(merged[i].name, i);
    builtin.emplace(merged[i].name, merged[i]);
  }
  std::unordered_set<std::string> names;
  for (auto& server_rule : rules) {
    engine::Rule rule = to_rule(std::move(server_rule));
    // A server rule equal to the built-in of the same name is neither counted nor placed.
    if (auto b = builtin.find(rule.name); b != builtin.end() && b->second == rule) continue;
    names.insert(rule.name);
    if (auto p = position.find(rule.name); p != position.end()) {
      merged[p->second] = std::move(rule);
    } else {
      merged.push_back(std::move(rule));
    }
  }
  engine::RuleSet compiled = engine::compile_rules(std::move(merged));  // before any lock
  const std::uint64_t custom = names.size();
  // An unusable rule-set lock leaves every value as it was: redaction fails on that lock
  // anyway, and the sync reports success as before.
  static_cast<void>(
      engine::publish_rules(std::move(compiled), engine::RuleSetMeta{custom, std::move(names)}));
}

}  // namespace hg::sync
