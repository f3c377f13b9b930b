#pragma once
// The rules server's signing key: an RSA key pair whose public half is published as a JWK and
// whose private half signs claims into compact RS256 tokens.
#include <openssl/types.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace hg::rules_server {

class SigningKey {
 public:
  // A fresh key of `bits` bits (the client accepts 2048 to 8192; smaller keys are useful for
  // showing that it refuses them).
  static Result<SigningKey> generate(unsigned bits = 2048,
                                     std::optional<std::string> kid = std::nullopt);
  // A private key in PEM form, as private_key_pem() writes it.
  static Result<SigningKey> from_private_key_pem(std::string_view pem,
                                                 std::optional<std::string> kid = std::nullopt);

  const std::optional<std::string>& kid() const { return kid_; }
  void set_kid(std::optional<std::string> kid) { kid_ = std::move(kid); }

  // Public modulus and exponent, big-endian, unpadded base64url.
  const std::string& n() const { return n_; }
  const std::string& e() const { return e_; }
  // {"kty":"RSA","use":"sig","alg":"RS256","n":…,"e":…} plus "kid" when the key has one.
  nlohmann::json jwk_json() const;
  Result<std::string> private_key_pem() const;

  // RSASSA-PKCS1-v1_5 with SHA-256 over the bytes: the raw signature.
  Result<std::string> sign_bytes(std::string_view bytes) const;
  // "b64(header).b64(claims).b64(signature)" with the header and claims texts exactly as given,
  // whatever they claim (tests use this for wrong algorithms and odd headers).
  Result<std::string> sign_token(std::string_view header_json, std::string_view claims_json) const;
  // A token with the header {"alg":"RS256","typ":"JWT"} and this key's "kid" when it has one.
  Result<std::string> sign_claims(std::string_view claims_json) const;

 private:
  struct PkeyFree {
    void operator()(EVP_PKEY* p) const;
  };
  SigningKey(std::unique_ptr<EVP_PKEY, PkeyFree> pkey, std::optional<std::string> kid);
  static Result<SigningKey> from_pkey(std::unique_ptr<EVP_PKEY, PkeyFree> pkey,
                                      std::optional<std::string> kid);

  std::unique_ptr<EVP_PKEY, PkeyFree> pkey_;
  std::optional<std::string> kid_;
  std::string n_;
  std::string e_;
};

// Writes a private key's PEM text to `path` readable and writable by its owner only (0600),
// also when the file existed with a wider mode. Errors: the system's text with the path.
Status write_private_key_file(const std::string& path, std::string_view pem);

}  // namespace hg::rules_server
