/*
 * Compiles rules into a priority-ordered set and keeps the process-wide active set, custom count
 * and custom names, each behind its own lock. publish_rules swaps a new set in under the RULES
 * write lock and updates the other two while still holding it. Readers copy the shared pointer and
 * work without the lock.
 */
#include "engine/rules_state.hpp"

#include <algorithm>
#include <cstdio>

#include "engine/default_rules.hpp"

namespace hg::engine {
namespace {

void write_piece(std::string_view s) { std::fwrite(s.data(), 1, s.size(), stderr); }

void report_compile_failure(std::string_view name, std::string_view error,
                            std::string_view source) {
  // One message, not interleaved with other threads' output.
  flockfile(stderr);
  write_piece("[rules] compile failed: name='");
  write_piece(name);
  write_piece("' error='");
  write_piece(error);
  write_piece("' pattern=\n");
  write_piece(source);
  write_piece("\n");
  fflush(stderr);
  funlockfile(stderr);
}

}  // namespace

RuleSet compile_rules(std::vector<Rule> rules) {
  for (auto& r : rules) {
    // Zero counts as unset and becomes 50, so such a rule sorts after priorities 1 to 49 and
    // before those above 50.
    if (r.priority == 0) r.priority = 50;
  }
  RuleSet out;
  out.reserve(rules.size());
  for (auto& r : rules) {
    // The reported source carries the (?i) prefix, so a failure shows the exact text that was
    // compiled.
    std::string source = r.case_insensitive ? "(?i)" + r.pattern : std::move(r.pattern);
    auto compiled = Regex::compile(source);
    if (!compiled) {
      report_compile_failure(r.name, compiled.error(), source);
      continue;
    }
    out.push_back(CompiledRule{std::move(r.name), std::move(compiled).value(),
                               std::move(r.replacement), r.priority});
  }
  // A stable sort keeps input order among equal priorities, e.g. two rules both at 50 stay as they
  // were listed.
  std::stable_sort(out.begin(), out.end(), [](const CompiledRule& a, const CompiledRule& b) {
    return a.priority < b.priority;
  });
  return out;
}

// The shared values are never destroyed: detached tail workers may still be redacting while
// the process exits.
Guarded<RuleSetPtr>& RULES() {
  static auto* rules =
      new Guarded<RuleSetPtr>(std::make_shared<const RuleSet>(compile_rules(default_rules())));
  return *rules;
}

Guarded<std::uint64_t>& RULES_META() {
  static auto* meta = new Guarded<std::uint64_t>(std::uint64_t{0});
  return *meta;
}

Guarded<std::unordered_set<std::string>>& CUSTOM_RULE_NAMES() {
  static auto* names = new Guarded<std::unordered_set<std::string>>();
  return *names;
}

Status publish_rules(RuleSet compiled, RuleSetMeta meta) {
  RuleSetPtr fresh = std::make_shared<const RuleSet>(std::move(compiled));  // before the lock
  RuleSetPtr old;
  {
    auto rules = RULES().write();
    if (rules.poisoned()) return make_error("failed to acquire rules lock");
    // The previous pointer goes into `old` before the exchange, so if it held the last reference
    // the set is freed when `old` leaves scope after the locks.
    old.swap(*rules);
    rules->swap(fresh);
    if (auto count = RULES_META().write(); !count.poisoned()) *count = meta.custom;
    if (meta.custom_names) {
      if (auto names = CUSTOM_RULE_NAMES().write(); !names.poisoned()) {
        names->swap(*meta.custom_names);
      }
    }
  }
  return ok_status();  // `old` and the replaced names are released here, outside the locks
}

}  // namespace hg::engine
