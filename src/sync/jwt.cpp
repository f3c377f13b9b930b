/*
 * Verifies RS256-signed tokens of the form header.claims.signature with OpenSSL. split_token cuts
 * the text into its parts, and base64url_decode turns each part into bytes. decode_header_part
 * reads alg and kid, and pick_jwk with rsa_decoding_key_from_jwk turns a JSON Web Key into modulus
 * and exponent bytes. verify_token rebuilds an EVP_PKEY of bounded size and checks the PKCS#1 v1.5
 * SHA-256 signature over header.claims. Only after the signature holds does it decode and read the
 * claims, rejecting any token that names an audience.
 */
#include "sync/jwt.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/json_read.hpp"
#include "base/json_text.hpp"
#include "sync/openssl_handles.hpp"

namespace hg::sync {
namespace {

// Bounds on the modulus size in bits, checked after BN_bin2bn drops leading zero bytes. A 256-byte
// modulus with its top bit set has 2048 bits.
constexpr int kMinModulusBits = 2048;
constexpr int kMaxModulusBits = 8192;

using ossl::BigNum;
using ossl::MdCtx;
using ossl::ParamBuilder;
using ossl::Params;
using ossl::Pkey;
using ossl::PkeyCtx;

// 0..63 for the base64url alphabet, -1 for anything else ("=" included).
constexpr std::array<int, 256> kDecodeTable = [] {
  // Built at compile time. Indexing by unsigned char covers every byte value, so lookups never go
  // out of range.
  std::array<int, 256> table{};
  table.fill(-1);
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  }
  return table;
}();

struct TokenParts {
  std::string_view header;
  std::string_view claims;
  std::string_view signature;
  std::string_view signing_input;  // "header.claims", the bytes the signature covers
};

// Exactly two dots are required: a.b.c splits into a, b and c, while a.b and a.b.c.d give nothing.
// Empty parts are left for the later steps to handle. The views point into token, so token must
// outlive the result.
std::optional<TokenParts> split_token(std::string_view token) {
  const std::size_t first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = token.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  if (token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
  return TokenParts{token.substr(0, first), token.substr(first + 1, second - first - 1),
                    token.substr(second + 1), token.substr(0, second)};
}

Result<TokenHeader> decode_header_part(std::string_view part) {
  auto bytes = base64url_decode(part);
  if (!bytes) return make_error("Base64 error: " + bytes.error());
  // The strict reader: a generic one would stop at a NUL byte and take what follows it for the
  // end of the text.
  auto parsed = json::parse_document(bytes.value());
  // Each failure gets its "Base64 error: " or "JSON error: " prefix here, where it happens.
  if (!parsed) return make_error("JSON error: " + parsed.error());
  const nlohmann::json& value = parsed.value();
  if (!value.is_object()) {
    return make_error("JSON error: " + json::invalid_type(value, "struct Header"));
  }
  TokenHeader header;
  // alg must be present and a string. kid may be absent or null, both leaving it unset, but any
  // other non-string kid is an error.
  const auto alg = value.find("alg");
  if (alg == value.end()) return make_error("JSON error: " + json::missing_field("alg"));
  auto alg_text = json::read_string(*alg);
  if (!alg_text) return make_error("JSON error: " + alg_text.error());
  header.alg = std::move(alg_text).value();
  const auto kid = value.find("kid");
  if (kid != value.end() && !kid->is_null()) {
    auto kid_text = json::read_string(*kid);
    if (!kid_text) return make_error("JSON error: " + kid_text.error());
    header.kid = std::move(kid_text).value();
  }
  return header;
}

// BN_bin2bn reads bytes most significant first and returns null when allocation fails, which
// callers check. An empty input gives zero, which the size bound then rejects.
BigNum big_endian_to_bn(std::string_view bytes) {
  return BigNum(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()), nullptr));
}

// Returns null for every failure, including a modulus outside the bounds, so the caller only ever
// sees "not verified". The key holds only n and e and is built through the parameter-builder and
// fromdata interface, which makes it a public key.
Pkey rsa_public_key(const RsaPublicKey& key) {
  BigNum n = big_endian_to_bn(key.n);
  BigNum e = big_endian_to_bn(key.e);
  if (!n || !e) return nullptr;
  const int bits = BN_num_bits(n.get());
  if (bits < kMinModulusBits || bits > kMaxModulusBits) return nullptr;

  ParamBuilder builder(OSSL_PARAM_BLD_new());
  if (!builder || OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
    return nullptr;
  }
  Params params(OSSL_PARAM_BLD_to_param(builder.get()));
  if (!params) return nullptr;
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) return nullptr;
  return Pkey(raw);
}

bool rs256_verifies(std::string_view signing_input, std::string_view signature,
                    const RsaPublicKey& key) {
  Pkey pkey = rsa_public_key(key);
  if (!pkey) return false;
  MdCtx md(EVP_MD_CTX_new());
  if (!md) return false;
  EVP_PKEY_CTX* pctx = nullptr;  // owned by md
  if (EVP_DigestVerifyInit(md.get(), &pctx, EVP_sha256(), nullptr, pkey.get()) != 1) return false;
  // Sets PKCS#1 v1.5 padding, the scheme RS256 uses, explicitly.
  if (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1) return false;
  // Only a return of exactly 1 counts. 0 means a bad signature and negative values are errors, and
  // both give false.
  return EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(),
                          reinterpret_cast<const unsigned char*>(signing_input.data()),
                          signing_input.size()) == 1;
}

// An "aud" claim that is a text or a list of texts is rejected: no audience is expected, so
// any audience the token names is wrong. Other kinds of "aud" are not an audience at all.
bool names_audience(std::string_view claims_text) {
  // Uses nlohmann's non-throwing mode. A parse failure yields a discarded value, which is not an
  // object, so the function returns false.
  const auto claims = nlohmann::json::parse(claims_text, nullptr, /*allow_exceptions=*/false);
  if (!claims.is_object()) return false;  // also a text the generic parser rejected
  const auto aud = claims.find("aud");
  if (aud == claims.end()) return false;
  if (aud->is_string()) return true;
  // A list counts only if every element is a string. ["a",1] gives false, while an empty list
  // gives true because the loop finds no non-string element.
  if (!aud->is_array()) return false;
  for (const auto& element : *aud) {
    if (!element.is_string()) return false;
  }
  return true;
}

}  // namespace

// Checks every character first, so the first bad symbol and its offset are reported before any
// length check. For example, ab= fails on symbol 61 at offset 2.
Result<std::string> base64url_decode(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (kDecodeTable[byte] < 0) {
      return make_error("Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(i) +
                        ".");
    }
  }
  // A length of 1 mod 4 leaves only 6 bits, too few for a byte. Lengths of 2 and 3 mod 4 give one
  // and two final bytes.
  if (text.size() % 4 == 1) return make_error("Invalid input length");

  std::string out;
  // 3 bytes for each full group of 4 characters, plus at most 2 from a tail.
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int acc_bits = 0;
  for (const char c : text) {
    // acc is never cleared. Old bits shift out of the top, which unsigned wraparound allows, and &
    // 0xFF keeps only the current byte. Example: QQ gives 16 and 16, which is 12 bits. That
    // outputs 0x41 with the low 4 bits 0000 left over, so the result is "A".
    acc = (acc << 6) | static_cast<std::uint32_t>(kDecodeTable[static_cast<unsigned char>(c)]);
    acc_bits += 6;
    if (acc_bits >= 8) {
      acc_bits -= 8;
      out.push_back(static_cast<char>((acc >> acc_bits) & 0xFF));
    }
  }
  // The bits left over (2 or 4) belong to no byte; a canonical encoding leaves them zero.
  if (acc_bits > 0 && (acc & ((1u << acc_bits) - 1)) != 0) {
    // The error names the last character, because the leftover bits come from it.
    const std::size_t last = text.size() - 1;
    return make_error("Invalid last symbol " +
                      std::to_string(static_cast<unsigned char>(text[last])) + ", offset " +
                      std::to_string(last) + ".");
  }
  return out;
}

// Reads the header only, with no signature check, so its kid can choose a key before verification.
Result<TokenHeader> decode_header(std::string_view token) {
  const auto parts = split_token(token);
  if (!parts) return make_error("InvalidToken");
  return decode_header_part(parts->header);
}

// Without a kid the first key is taken even if it carries a kid. With a kid, keys that lack one
// never match. The returned pointer points into keys and stays valid while keys lives.
const Jwk* pick_jwk(const Jwks& keys, const std::optional<std::string>& kid) {
  if (!kid) return keys.keys.empty() ? nullptr : &keys.keys.front();
  for (const Jwk& key : keys.keys) {
    if (key.kid && *key.kid == *kid) return &key;
  }
  return nullptr;
}

// kty is compared exactly, so "rsa" fails. The decoded n and e are big-endian bytes that go
// straight to big_endian_to_bn.
Result<RsaPublicKey> rsa_decoding_key_from_jwk(const Jwk& jwk) {
  if (jwk.kty != "RSA") return make_error("only RSA supported");
  auto n = base64url_decode(jwk.n);
  if (!n) return make_error("Base64 error: " + n.error());
  auto e = base64url_decode(jwk.e);
  if (!e) return make_error("Base64 error: " + e.error());
  return RsaPublicKey{std::move(n).value(), std::move(e).value()};
}

Result<SigClaims> verify_token(std::string_view token, const RsaPublicKey& key) {
  const auto parts = split_token(token);
  if (!parts) return make_error("InvalidToken");
  auto header = decode_header_part(parts->header);
  if (!header) return make_error(header.error());
  // alg must equal RS256 exactly, and this is checked before any key work.
  if (header.value().alg != "RS256") return make_error("InvalidAlgorithm");

  auto signature = base64url_decode(parts->signature);
  if (!signature) return make_error("Base64 error: " + signature.error());
  const bool verified = rs256_verifies(parts->signing_input, signature.value(), key);
  // A failed check leaves its reasons on this thread's error queue; nobody reads them.
  ERR_clear_error();
  if (!verified) return make_error("InvalidSignature");

  auto claims_text = base64url_decode(parts->claims);
  if (!claims_text) return make_error("Base64 error: " + claims_text.error());
  // The claims must read as a record before their audience is looked at, so a token that is
  // both malformed and addressed reports the malformation.
  auto claims = read_sig_claims(claims_text.value());
  if (!claims) return make_error("JSON error: " + claims.error());
  // names_audience parses claims_text a second time, on its own, as generic JSON.
  if (names_audience(claims_text.value())) return make_error("InvalidAudience");
  return claims;
}

}  // namespace hg::sync
