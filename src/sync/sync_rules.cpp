/*
 * Runs one rules sync. It fetches the signed pack, with a condition once a pack is applied, parses
 * it, and fetches the key set. It verifies the token signature and the pack digest that token
 * claims, stores the pack and its tag, and applies the rules. A failure in fetching, parsing or
 * verification returns before anything is written, and the rules are applied only after the pack
 * file is stored. The shared state is the mutex-guarded HTTP limits, read once per call, and the
 * flag recording that this process has applied a pack.
 */
#include "sync/sync_rules.hpp"

#include <atomic>
#include <mutex>
#include <system_error>

#include "base/json_text.hpp"
#include "base/user_dirs.hpp"
#include "sync/canonical.hpp"
#include "sync/formats.hpp"
#include "sync/http.hpp"
#include "sync/jwt.hpp"
#include "sync/merge.hpp"
#include "sync/storage.hpp"

namespace hg::sync {
namespace {

// Whether this process has applied a pack. Until it has, the active rules are the built-in
// ones whatever tag the page remembers, so asking "if-none-match" could pin them for good.
std::atomic<bool> g_pack_applied{false};

std::mutex g_limits_mutex;
HttpLimits g_limits;

// Copies the limits under the lock, so a concurrent set_http_limits never hands out a half-written
// value.
HttpLimits current_limits() {
  std::lock_guard<std::mutex> lock(g_limits_mutex);
  return g_limits;
}

// The entity tag, when every byte is a tab or printable ASCII.
std::optional<std::string> usable_etag(const std::optional<std::string>& raw) {
  // A tag with any byte outside tab and 0x20 to 0x7E, such as a CR, is unusable, so it is neither
  // stored nor reported.
  if (!raw) return std::nullopt;
  for (unsigned char c : *raw) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  return raw;
}

}  // namespace

void set_http_limits(const HttpLimits& limits) {
  std::lock_guard<std::mutex> lock(g_limits_mutex);
  g_limits = limits;
}

Result<nlohmann::json> sync_rules(const SyncRulesArgs& args) {
  HttpClient client(current_limits());
  // Until the first pack is applied no condition is sent, so the server always returns the full
  // body.
  const std::optional<std::string> condition =
      g_pack_applied.load() ? args.etag : std::optional<std::string>();
  auto pack_response = client.get(args.rules_url, condition);
  if (!pack_response) return make_error(pack_response.error());
  const HttpResponse& res = pack_response.value();
  // 304 means the applied pack is current. The result reports it as not modified without touching
  // storage.
  if (res.status == 304) return nlohmann::json{{"applied", false}, {"notModified", true}};
  if (res.status < 200 || res.status > 299) {
    return make_error("rules fetch failed: " + std::to_string(res.status) + " " +
                      std::string(reason_phrase(res.status)));
  }
  const std::optional<std::string> new_etag = usable_etag(res.etag);
  const std::string pack_text = decode_body(res);

  auto pack_value = json::parse_document(pack_text);
  if (!pack_value) return make_error(pack_value.error());
  auto pack = read_rule_pack(pack_value.value());
  if (!pack) return make_error(pack.error());
  auto header = decode_header(pack.value().signature);
  if (!header) return make_error(header.error());

  auto jwks_response = client.get(args.jwks_url);
  if (!jwks_response) return make_error(jwks_response.error());
  auto jwks = read_jwks(decode_body(jwks_response.value()));
  if (!jwks) return make_error(jwks.error());

  const Jwk* jwk = pick_jwk(jwks.value(), header.value().kid);
  if (!jwk) return make_error("no matching jwk");
  auto key = rsa_decoding_key_from_jwk(*jwk);
  if (!key) return make_error(key.error());
  auto claims = verify_token(pack.value().signature, key.value());
  if (!claims) return make_error(claims.error());
  // The digest of the parsed pack must equal the sha256 claim of the verified token, which ties
  // the body to the signature.
  if (pack_digest(pack_value.value()) != claims.value().sha256) {
    return make_error("signature hash mismatch");
  }

  const auto data_dir = user_data_dir();
  if (!data_dir) return make_error("no data dir");
  const auto folder = *data_dir / "hushgrain";
  std::error_code ignored;
  // The error is ignored here. A folder that could not be made shows up as the write error just
  // below.
  std::filesystem::create_directories(folder, ignored);
  if (auto written = write_file_atomically(folder / "rules_pack.json", pack_text); !written) {
    return make_error(written.error());
  }
  // Best effort: without the tag the next sync downloads the pack again.
  if (new_etag) static_cast<void>(write_file_atomically(folder / "rules_pack.etag", *new_etag));

  apply_server_rules(std::move(pack.value().rules));
  // Set only after a full apply, so later syncs may send the stored tag.
  g_pack_applied.store(true);
  return nlohmann::json{{"applied", true},
                        {"etag", new_etag ? nlohmann::json(*new_etag) : nlohmann::json(nullptr)},
                        {"version", pack.value().version}};
}

}  // namespace hg::sync
