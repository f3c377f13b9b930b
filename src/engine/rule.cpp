/*
 * Reads rules and the rules payload from parsed JSON in two shapes: an object whose members are
 * matched by key, or a positional array. Every reader stops at the first failure and returns it as
 * its error, using the json helpers' texts. read_rules_payload reads its list through
 * read_rule_list, which applies read_rule to each element in turn.
 */
#include "engine/rule.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "base/json_read.hpp"

namespace hg::engine {

namespace {

// Type names quoted in failure texts when a value has the wrong kind or the wrong element count.
constexpr std::string_view kRuleExpected = "struct Rule";
constexpr std::string_view kRuleArrayExpected = "struct Rule with 5 elements";
constexpr std::string_view kPayloadExpected = "struct RulesPayload";
constexpr std::string_view kPayloadArrayExpected = "struct RulesPayload with 1 element";
constexpr std::size_t kRuleFields = 5;

// Reads `value` into `field` and answers the failure text, if any.
template <class T, class Read>
std::optional<std::string> read_into(const nlohmann::json& value, Read read, T& field) {
  // On failure `field` keeps its old value; only a successful read moves the result in.
  auto result = read(value);
  if (!result) return result.error();
  field = std::move(result).value();
  return std::nullopt;
}

Result<Rule> read_rule_object(const nlohmann::json& object) {
  std::optional<std::string> name;
  std::optional<std::string> pattern;
  std::optional<std::string> replacement;
  std::optional<bool> case_insensitive;
  std::optional<std::uint32_t> priority;

  // The object keeps its members sorted by key, so the first wrong member reported is the
  // one whose key sorts first.
  for (const auto& [key, value] : object.items()) {
    // Keys other than these five are skipped without error; a JSON object holds each key at most
    // once, so no field is read twice.
    std::optional<std::string> failure;
    if (key == "name") {
      failure = read_into(value, json::read_string, name);
    } else if (key == "pattern") {
      failure = read_into(value, json::read_string, pattern);
    } else if (key == "replacement") {
      failure = read_into(value, json::read_string, replacement);
    } else if (key == "case_insensitive") {
      failure = read_into(value, json::read_bool, case_insensitive);
    } else if (key == "priority") {
      failure = read_into(value, json::read_u32, priority);
    }
    if (failure) return make_error(std::move(*failure));
  }
  // Only name and pattern are required; the other three keep Rule's defaults when absent, e.g.
  // replacement "<SECRET>" and priority 0.
  if (!name) return make_error(json::missing_field("name"));
  if (!pattern) return make_error(json::missing_field("pattern"));

  Rule rule;
  rule.name = std::move(*name);
  rule.pattern = std::move(*pattern);
  if (replacement) rule.replacement = std::move(*replacement);
  if (case_insensitive) rule.case_insensitive = *case_insensitive;
  if (priority) rule.priority = *priority;
  return rule;
}

// Positional form: name and pattern, then optionally replacement, case_insensitive and priority in
// that order.
Result<Rule> read_rule_array(const nlohmann::json& array) {
  const std::size_t n = array.size();
  if (n == 0) return make_error(json::invalid_length(0, kRuleArrayExpected));

  Rule rule;
  std::optional<std::string> failure = read_into(array[0], json::read_string, rule.name);
  // A lone name is a length error, but only after the name itself read cleanly; a bad name is
  // reported instead.
  if (!failure && n == 1) return make_error(json::invalid_length(1, kRuleArrayExpected));
  if (!failure) failure = read_into(array[1], json::read_string, rule.pattern);
  if (!failure && n > 2) failure = read_into(array[2], json::read_string, rule.replacement);
  if (!failure && n > 3) failure = read_into(array[3], json::read_bool, rule.case_insensitive);
  if (!failure && n > 4) failure = read_into(array[4], json::read_u32, rule.priority);
  if (failure) return make_error(std::move(*failure));

  // Too many elements is checked last, so a six-element array whose third element is not a string
  // fails with that element's error, not with the length.
  if (n > kRuleFields) return make_error(json::invalid_length(n, json::kFewerElements));
  return rule;
}

}  // namespace

Result<Rule> read_rule(const nlohmann::json& value) {
  if (value.is_object()) return read_rule_object(value);
  if (value.is_array()) return read_rule_array(value);
  return make_error(json::invalid_type(value, kRuleExpected));
}

Result<std::vector<Rule>> read_rule_list(const nlohmann::json& value) {
  return json::read_list<Rule>(value, read_rule);
}

Result<RulesPayload> read_rules_payload(const nlohmann::json& value) {
  if (value.is_object()) {
    const auto it = value.find("rules");
    if (it == value.end()) return make_error(json::missing_field("rules"));
    auto rules = read_rule_list(*it);
    if (!rules) return make_error(rules.error());
    return RulesPayload{std::move(rules).value()};
  }
  if (value.is_array()) {
    const std::size_t n = value.size();
    // The array form holds just the rule list; an empty array fails with length 0, and extra
    // elements fail only after the list itself has been read.
    if (n == 0) return make_error(json::invalid_length(0, kPayloadArrayExpected));
    auto rules = read_rule_list(value[0]);
    if (!rules) return make_error(rules.error());
    if (n > 1) return make_error(json::invalid_length(n, json::kFewerElements));
    return RulesPayload{std::move(rules).value()};
  }
  return make_error(json::invalid_type(value, kPayloadExpected));
}

}  // namespace hg::engine
