/*
 * Implements the rules endpoints behind HttpServer: handle routes each request by method and path
 * to the signed pack, the key set or heartbeat collection, and adds cross-origin headers to every
 * answer. Configuration (pack, entity tag, fault modes, heartbeat file) and records kept for tests
 * (If-None-Match values, key set request count, heartbeats) live in members shared with connection
 * threads, so every access holds mutex_. Each response method copies what it needs under the lock
 * and signs or formats afterwards. Fault modes alter the pack or key set in specific ways so
 * clients can be tested against bad servers.
 */
#include "rules_server/rules_service.hpp"

#include <chrono>
#include <fstream>

#include "sync/canonical.hpp"

namespace hg::rules_server {
namespace {

// Every JSON answer goes through here so the Content-Type is always set.
Response json_response(int status, std::string reason, std::string body) {
  Response r;
  r.status = status;
  r.reason = std::move(reason);
  r.headers = {{"Content-Type", "application/json"}};
  r.body = std::move(body);
  return r;
}

// Whoever serves the page may call from another origin (the app's own scheme).
void allow_any_origin(Response& r) {
  // Appended after routing, so 404s, 204s and 304s carry these headers too.
  r.headers.emplace_back("Access-Control-Allow-Origin", "*");
  r.headers.emplace_back("Access-Control-Allow-Headers", "content-type, if-none-match");
  r.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
  r.headers.emplace_back("Access-Control-Expose-Headers", "ETag");
}

// Routing ignores the query: "/api/v1/rules?x=1" matches "/api/v1/rules".
std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }

}  // namespace

RulesService::RulesService(SigningKey key, nlohmann::json pack, std::string etag)
    : key_(std::move(key)), pack_(std::move(pack)), etag_(std::move(etag)) {}

// Called from the main thread while connection threads read the pack, hence the lock.
void RulesService::set_pack(nlohmann::json pack, std::string etag) {
  std::lock_guard<std::mutex> lock(mutex_);
  pack_ = std::move(pack);
  etag_ = std::move(etag);
}

void RulesService::record_heartbeats_to(std::string path) {
  std::lock_guard<std::mutex> lock(mutex_);
  heartbeat_log_ = std::move(path);
}

void RulesService::set_pack_fault(PackFault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  pack_fault_ = fault;
}

void RulesService::set_key_set_fault(KeySetFault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  key_set_fault_ = fault;
}

// Accessors return copies so tests can inspect them without holding the lock.
std::vector<std::optional<std::string>> RulesService::pack_conditions() {
  std::lock_guard<std::mutex> lock(mutex_);
  return conditions_;
}

int RulesService::key_set_requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return key_set_requests_;
}

std::vector<std::string> RulesService::heartbeats() {
  std::lock_guard<std::mutex> lock(mutex_);
  return heartbeats_;
}

Response RulesService::handle(const Request& request) {
  const std::string path = path_of(request.target);
  Response r;
  // Any OPTIONS request, whatever the path, is treated as a cross-origin preflight and gets 204
  // with the headers added below.
  if (request.method == "OPTIONS") {
    r.status = 204;
    r.reason = "No Content";
  } else if (request.method == "GET" && path == "/api/v1/rules") {
    r = pack_response(request);
  } else if (request.method == "GET" && path == "/.well-known/jwks.json") {
    r = key_set_response();
  } else if (request.method == "POST" && path == "/api/client/sync") {
    // The list and the file are updated under one lock, so lines from concurrent heartbeats don't
    // interleave.
    std::lock_guard<std::mutex> lock(mutex_);
    heartbeats_.push_back(request.body);
    if (!heartbeat_log_.empty()) {
      // Opened per heartbeat and flushed at once, so a reader sees each line as it lands.
      std::ofstream(heartbeat_log_, std::ios::binary | std::ios::app) << request.body << '\n';
    }
    r.status = 204;
    r.reason = "No Content";
  } else {
    r = json_response(404, "Not Found", R"({"error":"not found"})");
  }
  allow_any_origin(r);
  return r;
}

std::string RulesService::signed_pack_body() {
  nlohmann::json pack;
  PackFault fault;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pack = pack_;
    fault = pack_fault_;
  }
  // The token signs the digest of the pack before "signature" is added to it, together with the
  // issue time in Unix seconds.
  nlohmann::json claims = {{"sha256", sync::pack_digest(pack)},
                           {"iat", std::chrono::duration_cast<std::chrono::seconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count()}};
  if (fault == PackFault::aud_claim) claims["aud"] = "hushgrain-client";
  std::string token;
  if (fault == PackFault::kid_mismatch) {
    // This header names a key identifier absent from the published key set.
    token = key_.sign_token(R"({"alg":"RS256","typ":"JWT","kid":"no-such-key"})", claims.dump())
                .value();
  } else {
    token = key_.sign_claims(claims.dump()).value();
  }
  if (fault == PackFault::bad_signature) {
    // Flip one character of the signature part, keeping it valid base64url.
    char& c = token[token.size() - 5];
    // Swapping 'A' and 'B' stays inside the base64url alphabet, so the token still decodes but
    // fails verification.
    c = c == 'A' ? 'B' : 'A';
  }
  pack["signature"] = token;
  // Changed after signing, so the signed digest no longer matches the pack.
  if (fault == PackFault::tampered_member) pack["version"] = pack.value("version", "") + "-x";
  if (fault == PackFault::array_form) {
    pack = nlohmann::json::array({pack["version"], pack.value("ttlSeconds", nlohmann::json()),
                                  pack["rules"], pack.value("normalizers", nlohmann::json()),
                                  pack["signature"]});
  }
  std::string body = pack.dump();
  // Prefixes the three-byte UTF-8 byte order mark to the serialized JSON.
  if (fault == PackFault::bom) body = "\xEF\xBB\xBF" + body;
  return body;
}

Response RulesService::pack_response(const Request& request) {
  std::string etag;
  PackFault fault;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = request.headers.find("if-none-match");
    // Records the condition of every pack request, nullopt when absent, before any fault decides
    // the answer.
    conditions_.push_back(it == request.headers.end() ? std::nullopt
                                                      : std::optional<std::string>(it->second));
    etag = etag_;
    fault = pack_fault_;
  }
  if (fault == PackFault::not_found) return json_response(404, "Not Found", "{}");
  // A 304 is given only with no fault, so every fault mode is sent in full even to a client
  // holding the current tag.
  if (auto it = request.headers.find("if-none-match");
      it != request.headers.end() && it->second == etag && fault == PackFault::none) {
    Response r;
    r.status = 304;
    r.reason = "Not Modified";
    r.headers = {{"ETag", etag}};
    return r;
  }
  Response r = json_response(200, "OK", signed_pack_body());
  if (fault != PackFault::no_etag) r.headers.emplace_back("ETag", etag);
  if (fault == PackFault::hang) r.delay = std::chrono::hours(1);
  // 64 << 20 is 67,108,864 filler bytes after the body; a hang instead waits an hour unless the
  // server stops.
  if (fault == PackFault::huge_body) r.filler_bytes = 64ull << 20;
  return r;
}

Response RulesService::key_set_response() {
  nlohmann::json jwk;
  KeySetFault fault;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted before fault handling, so failed fetches are counted too.
    ++key_set_requests_;
    jwk = key_.jwk_json();
    fault = key_set_fault_;
  }
  if (fault == KeySetFault::html_not_found) {
    Response r;
    r.status = 404;
    r.reason = "Not Found";
    r.headers = {{"Content-Type", "text/html"}};
    r.body = "<html><body>Not Found</body></html>";
    return r;
  }
  // Only kty changes; the RSA members of the key stay, giving a key whose type contradicts its
  // contents.
  if (fault == KeySetFault::ec_key) jwk["kty"] = "EC";
  return json_response(200, "OK", nlohmann::json{{"keys", {jwk}}}.dump());
}

}  // namespace hg::rules_server
