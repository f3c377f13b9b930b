#pragma once
// RS256 signature tokens: header decoding, key choice, verification.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "sync/formats.hpp"

namespace hg::sync {

// Strict unpadded base64url: "=" or a character outside the alphabet, or non-zero trailing
// bits in the last character, fail. The error is the description alone (no prefix).
Result<std::string> base64url_decode(std::string_view text);

struct TokenHeader {
  std::string alg;
  std::optional<std::string> kid;
};

// Errors: "InvalidToken" (not three dot-separated parts), "Base64 error: …", "JSON error: …".
Result<TokenHeader> decode_header(std::string_view token);

// With a kid: the first key carrying exactly that kid, else none. Without: the first key.
const Jwk* pick_jwk(const Jwks& keys, const std::optional<std::string>& kid);

// Modulus and exponent as big-endian bytes.
struct RsaPublicKey {
  std::string n;
  std::string e;
};

// "only RSA supported" unless kty is exactly "RSA"; "Base64 error: …" for n, then e.
Result<RsaPublicKey> rsa_decoding_key_from_jwk(const Jwk& jwk);

// Verifies an RS256 token (keys of 2048..8192 bits; no exp/nbf checks; an "aud" claim that is
// a text or a list of texts fails with "InvalidAudience") and reads its claims.
// Errors: "InvalidToken", "InvalidAlgorithm", "InvalidSignature", "InvalidAudience",
// "Base64 error: …", "JSON error: …".
Result<SigClaims> verify_token(std::string_view token, const RsaPublicKey& key);

}  // namespace hg::sync
