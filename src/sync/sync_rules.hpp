#pragma once
// The rule-pack command: fetch, verify, store and merge the server's signed rules.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "sync/http.hpp"

namespace hg::sync {

struct SyncRulesArgs {
  std::string rules_url;
  std::string jwks_url;
  std::optional<std::string> etag;
};

Result<nlohmann::json> sync_rules(const SyncRulesArgs& args);

// Time-outs and size cap of the two requests; tests shorten them.
void set_http_limits(const HttpLimits& limits);

}  // namespace hg::sync
