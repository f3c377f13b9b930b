#pragma once
#include <string_view>
#include <vector>

#include "engine/rule.hpp"

namespace hg::engine {

// Host of Slack's incoming webhooks, as used by the two webhook rules.
inline constexpr std::string_view SLACK_WEBHOOK_HOST = "hooks.slack.com";

// The 31 built-in rules in stored order; a fresh list on every call.
std::vector<Rule> default_rules();

}  // namespace hg::engine
