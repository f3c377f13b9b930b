#pragma once
// A rules server: serves a signed rule pack with an entity tag ("/api/v1/rules"), the key set
// ("/.well-known/jwks.json") and takes heartbeats ("/api/client/sync"). Tests can tell it to
// misbehave in the ways a real server or network might.
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "rules_server/http_server.hpp"
#include "rules_server/signer.hpp"

namespace hg::rules_server {

enum class PackFault {
  none,
  not_found,        // 404
  hang,             // never answers (until the server stops)
  huge_body,        // a body far beyond any sane size
  bad_signature,    // the token's signature bytes altered
  tampered_member,  // a member changed after signing
  aud_claim,        // the token carries an "aud" claim
  kid_mismatch,     // the token names a key the set does not hold
  bom,              // the body starts with a byte-order mark
  array_form,       // the pack in its positional array form
  no_etag,          // no ETag header
};

enum class KeySetFault {
  none,
  html_not_found,  // 404 with an HTML page
  ec_key,          // the key is published with kty "EC"
};

class RulesService {
 public:
  // `pack` is the pack object without "signature"; the service signs it.
  RulesService(SigningKey key, nlohmann::json pack, std::string etag);

  Response handle(const Request& request);

  void set_pack(nlohmann::json pack, std::string etag);
  // Appends every heartbeat body from now on to `path`, exactly as received, one per line.
  void record_heartbeats_to(std::string path);
  void set_pack_fault(PackFault fault);
  void set_key_set_fault(KeySetFault fault);

  // What the clients sent: the "if-none-match" header of each pack request (nullopt when
  // absent), and the heartbeat bodies.
  std::vector<std::optional<std::string>> pack_conditions();
  int key_set_requests();
  std::vector<std::string> heartbeats();

  // The pack body as it is served now (signed).
  std::string signed_pack_body();

 private:
  Response pack_response(const Request& request);
  Response key_set_response();

  std::mutex mutex_;
  SigningKey key_;
  nlohmann::json pack_;
  std::string etag_;
  PackFault pack_fault_ = PackFault::none;
  KeySetFault key_set_fault_ = KeySetFault::none;
  std::vector<std::optional<std::string>> conditions_;
  int key_set_requests_ = 0;
  std::vector<std::string> heartbeats_;
  std::string heartbeat_log_;
};

}  // namespace hg::rules_server
