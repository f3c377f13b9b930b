#include "sync/sync_rules.hpp"

namespace hg::sync {

Result<nlohmann::json> sync_rules(const SyncRulesArgs&) {
  return make_error("rule sync unavailable");
}

}  // namespace hg::sync
