#pragma once
// The rule-pack command: fetch, verify, store and merge the server's signed rules.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/result.hpp"

namespace hg::sync {

struct SyncRulesArgs {
  std::string rules_url;
  std::string jwks_url;
  std::optional<std::string> etag;
};

Result<nlohmann::json> sync_rules(const SyncRulesArgs& args);

}  // namespace hg::sync
