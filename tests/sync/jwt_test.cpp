// Signature tokens: strict base64url, header decoding, key choice and RS256 verification, with
// keys made and tokens signed here.
#include "sync/jwt.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "rules_server/signer.hpp"
#include "sync/canonical.hpp"

namespace hg::sync {
namespace {

using rules_server::SigningKey;

// Generation returns a result, and a failure is thrown so that it ends the test that asked for the
// key rather than handing out a key that does not exist.
SigningKey make_key(unsigned bits, const char* kid) {
  auto key = SigningKey::generate(bits, kid);
  if (!key) throw std::runtime_error(key.error());
  return std::move(key).value();
}
// Keys are slow to make, so each process makes each one once, when first needed.
const SigningKey& key_a() {
  // A function-local static is built on the first call only and then reused by every test in the
  // process.
  static const SigningKey key = make_key(2048, "k1");
  return key;
}
const SigningKey& key_b() {
  static const SigningKey key = make_key(2048, "k2");
  return key;
}

// Builds the verifying key through the same JWK decoding that verification relies on, from the
// signing key's published n and e; value() assumes that this decoding succeeds.
RsaPublicKey public_key(const SigningKey& key) {
  return rsa_decoding_key_from_jwk(Jwk{"RSA", key.n(), key.e(), key.kid()}).value();
}

std::string b64(std::string_view bytes) { return base64url_encode(bytes); }

// Header text for tokens put together by hand.
constexpr const char* kRs256 = R"({"alg":"RS256","typ":"JWT"})";

// ---- base64url ----

TEST(Base64UrlDecode, AcceptsUnpaddedCanonicalText) {
  // Each case pairs accepted text with the bytes it decodes to.
  struct Case {
    std::string text;
    std::string bytes;
  };
  // 2 symbols give 1 byte, 3 give 2 and 4 give 3; the empty text gives the empty byte string.
  const std::vector<Case> cases = {
      {"", ""},
      {"TQ", "M"},
      {"TWE", "Ma"},
      {"TWFu", "Man"},
      {"TWFuTQ", "ManM"},
      {"-_8", "\xFB\xFF"},
      {"AAE", std::string("\x00\x01", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = base64url_decode(c.text);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded.value(), c.bytes);
  }
}

// Errors give the offending byte as a decimal number and its zero-based offset: "=" is 61, "+" 43,
// "/" 47, a space 32, a newline 10, and 195 is the first byte of é. A length one more than a
// multiple of 4 cannot carry a whole byte. In the last symbol, the bits beyond the data must be
// zero; R is the symbol after Q, so its lowest bit is set.
TEST(Base64UrlDecode, RejectsPaddingForeignSymbolsLengthAndTrailingBits) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"TWE=", "Invalid symbol 61, offset 3."},
      {"TQ==", "Invalid symbol 61, offset 2."},
      {"TW+u", "Invalid symbol 43, offset 2."},  // standard alphabet, not the URL one
      {"TW/u", "Invalid symbol 47, offset 2."},
      {"TW u", "Invalid symbol 32, offset 2."},
      {"TWFu\n", "Invalid symbol 10, offset 4."},
      {"TWF\xC3\xA9", "Invalid symbol 195, offset 3."},
      {"TWFu=", "Invalid symbol 61, offset 4."},  // a bad symbol is named before the length
      {"T", "Invalid input length"},
      {"TWFuT", "Invalid input length"},
      {"TR", "Invalid last symbol 82, offset 1."},   // 4 unused bits not zero
      {"TWF", "Invalid last symbol 70, offset 2."},  // 2 unused bits not zero
      {"TWFuTR", "Invalid last symbol 82, offset 5."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = base64url_decode(c.text);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error(), c.error);
  }
}

// ---- header ----

TEST(DecodeHeader, ReadsAlgAndOptionalKid) {
  struct Case {
    std::string header_json;
    std::string alg;
    std::optional<std::string> kid;
  };
  // alg is taken as given, HS256 and none included. A null kid is absent, an empty kid is present
  // and empty, and other members such as x5t are ignored.
  const std::vector<Case> cases = {
      {R"({"alg":"RS256","kid":"k2","typ":"JWT"})", "RS256", "k2"},
      {R"({"alg":"RS256"})", "RS256", std::nullopt},
      {R"({"alg":"HS256","kid":null})", "HS256", std::nullopt},
      {R"({"kid":"","alg":"none","x5t":[1]})", "none", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header_json);
    // Only the first part is decoded here; the other two parts need only be present.
    auto header = decode_header(b64(c.header_json) + ".e30.c2ln");
    ASSERT_TRUE(header.ok()) << header.error();
    EXPECT_EQ(header.value().alg, c.alg);
    EXPECT_EQ(header.value().kid, c.kid);
  }
}

TEST(DecodeHeader, Failures) {
  // good is a valid header part, reused so that each case changes one thing at a time.
  const std::string good = b64(kRs256);
  struct Case {
    std::string token;
    std::string error;
  };
  // Any part count other than three gives InvalidToken. Base64 offsets count within the header
  // part, so an "=" right after good sits at offset good.size(). A header in array form is
  // rejected. The trailing-characters columns fall on the NUL: {"alg":"RS256","kid":"k"} is 25
  // bytes, giving column 26, and {"alg":"RS256"} is 15, giving 16.
  const std::vector<Case> cases = {
      {good + ".e30", "InvalidToken"},
      {good, "InvalidToken"},
      {good + ".e30.c2ln.c2ln", "InvalidToken"},
      {"", "InvalidToken"},
      {good + "=.e30.c2ln",
       "Base64 error: Invalid symbol 61, offset " + std::to_string(good.size()) + "."},
      {"e30.e30.c2ln", "JSON error: missing field `alg`"},
      {b64(R"({"alg":5})") + ".e30.c2ln",
       "JSON error: invalid type: integer `5`, expected a string"},
      {b64(R"({"alg":"RS256","kid":7})") + ".e30.c2ln",
       "JSON error: invalid type: integer `7`, expected a string"},
      {b64(R"(["RS256"])") + ".e30.c2ln",
       "JSON error: invalid type: sequence, expected struct Header"},
      // Nothing may follow the object, a NUL byte and what comes after it included.
      {b64(std::string(R"({"alg":"RS256","kid":"k"})") + '\0' + "junk") + ".e30.c2ln",
       "JSON error: trailing characters at line 1 column 26"},
      {b64(std::string(R"({"alg":"RS256"})") + '\0') + ".e30.c2ln",
       "JSON error: trailing characters at line 1 column 16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    auto header = decode_header(c.token);
    ASSERT_FALSE(header.ok());
    EXPECT_EQ(header.error(), c.error);
  }
}

// The exact parser wording is not pinned. The test checks only the "JSON error: " start, some text
// after it, and that the library's "[json.exception" tag is absent.
TEST(DecodeHeader, HeaderThatIsNotJsonGivesParserText) {
  for (const std::string text : {"not json", R"({"alg":"RS256")", R"({"alg":"RS256"} x)", ""}) {
    SCOPED_TRACE(text);
    auto header = decode_header(b64(text) + ".e30.c2ln");
    ASSERT_FALSE(header.ok());
    EXPECT_EQ(header.error().rfind("JSON error: ", 0), 0u) << header.error();
    EXPECT_EQ(header.error().find("[json.exception"), std::string::npos) << header.error();
    EXPECT_GT(header.error().size(), std::string("JSON error: ").size());
  }
}

// ---- key choice ----

TEST(PickJwk, ByKidWithoutFallback) {
  // Two keys share k2 and one has no kid, which shows which key is chosen and that a lookup by
  // name never falls back to an unnamed key.
  const Jwks keys{{
      {"RSA", "n1", "e", "k1"},
      {"RSA", "n2", "e", std::nullopt},
      {"RSA", "n3", "e", "k2"},
      {"RSA", "n4", "e", "k2"},
  }};
  // The first key with that kid wins. The match is exact, so K1 finds nothing.
  EXPECT_EQ(pick_jwk(keys, "k2"), &keys.keys[2]);
  EXPECT_EQ(pick_jwk(keys, "k3"), nullptr);
  EXPECT_EQ(pick_jwk(keys, "K1"), nullptr);
  // Without a kid, the first key in the list is taken.
  EXPECT_EQ(pick_jwk(keys, std::nullopt), &keys.keys[0]);

  const Jwks only_unnamed{{{"RSA", "n", "e", std::nullopt}}};
  EXPECT_EQ(pick_jwk(only_unnamed, "k1"), nullptr);
  EXPECT_EQ(pick_jwk(Jwks{}, std::nullopt), nullptr);

  const Jwks ec_first{{{"EC", "n", "e", "k1"}, {"RSA", "n", "e", "k2"}}};
  // The first key is taken even when its kty is not RSA.
  EXPECT_EQ(pick_jwk(ec_first, std::nullopt), &ec_first.keys[0]);
}

// n and e are base64url-decoded to raw bytes; AQAB gives 01 00 01.
TEST(RsaDecodingKeyFromJwk, DecodesModulusAndExponent) {
  auto key = rsa_decoding_key_from_jwk(Jwk{"RSA", "AQID", "AQAB", std::nullopt});
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(key.value().n, "\x01\x02\x03");
  EXPECT_EQ(key.value().e, std::string("\x01\x00\x01", 3));
}

TEST(RsaDecodingKeyFromJwk, Failures) {
  struct Case {
    Jwk jwk;
    std::string error;
  };
  // kty must equal RSA exactly and is checked before n or e is decoded. n is decoded before e, so
  // in the last case the error names n's bad last symbol rather than e's "+".
  const std::vector<Case> cases = {
      {{"EC", "AQAB", "AQAB", std::nullopt}, "only RSA supported"},
      {{"EC", "bad=", "bad=", std::nullopt}, "only RSA supported"},  // kty before n and e
      {{"rsa", "AQAB", "AQAB", std::nullopt}, "only RSA supported"},
      {{"RSA ", "AQAB", "AQAB", std::nullopt}, "only RSA supported"},
      {{"RSA", "AQAB=", "AQAB", std::nullopt}, "Base64 error: Invalid symbol 61, offset 4."},
      {{"RSA", "AQAB", "AQ+B", std::nullopt}, "Base64 error: Invalid symbol 43, offset 2."},
      {{"RSA", "AR", "AQ+B", std::nullopt}, "Base64 error: Invalid last symbol 82, offset 1."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jwk.kty + " " + c.jwk.n + " " + c.jwk.e);
    auto key = rsa_decoding_key_from_jwk(c.jwk);
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(key.error(), c.error);
  }
}

// ---- verification ----

TEST(VerifyToken, AcceptsWithoutTimeChecksOrAnAudience) {
  const std::vector<std::string> claims = {
      R"({"sha256":"abc"})",
      R"({"sha256":"abc","iat":1,"exp":2,"nbf":4102444800,"iss":"x","sub":"y"})",
      R"({"sha256":"abc","aud":null})",
      R"({"sha256":"abc","aud":5})",
      R"({"sha256":"abc","aud":{"x":"y"}})",
      R"({"sha256":"abc","aud":["a",1]})",  // not a list of texts: no audience
      R"(["abc"])",
  };
  for (const auto& c : claims) {
    SCOPED_TRACE(c);
    auto verified = verify_token(key_a().sign_claims(c).value(), public_key(key_a()));
    ASSERT_TRUE(verified.ok()) << verified.error();
    EXPECT_EQ(verified.value().sha256, "abc");
  }
}

// verify_token uses only the key it is given. The header names kid elsewhere and the JWK is built
// with kid k2, yet the token verifies.
TEST(VerifyToken, KeyFromPublishedJwkVerifiesWhateverTheHeaderKid) {
  const std::string token =
      key_b().sign_token(R"({"alg":"RS256","kid":"elsewhere"})", R"({"sha256":"h"})").value();
  const auto jwk = key_b().jwk_json();
  auto key = rsa_decoding_key_from_jwk(Jwk{jwk.at("kty").get<std::string>(),
                                           jwk.at("n").get<std::string>(),
                                           jwk.at("e").get<std::string>(), "k2"});
  ASSERT_TRUE(key.ok()) << key.error();
  auto verified = verify_token(token, key.value());
  ASSERT_TRUE(verified.ok()) << verified.error();
  EXPECT_EQ(verified.value().sha256, "h");

  // Leading zero bytes of the modulus do not change the key or its size.
  RsaPublicKey padded = key.value();
  padded.n.insert(0, std::string(2, '\0'));
  EXPECT_TRUE(verify_token(token, padded).ok());
}

// The cases show the order of the checks: part count, alg, decoding the signature, the signature
// itself, decoding the claims, reading them, and the audience last.
TEST(VerifyToken, Rejections) {
  const SigningKey& key = key_a();
  const std::string claims = R"({"sha256":"abc"})";
  const std::string token = key.sign_claims(claims).value();
  // input is header.claims exactly as signed, and signature is the last part.
  const std::string input = token.substr(0, token.rfind('.'));
  const std::string signature = token.substr(token.rfind('.') + 1);
  // Signs any header.claims text with key_a, so the signature holds and the checks after it are
  // reached.
  const auto signed_input = [&](const std::string& in) {
    return in + "." + b64(key.sign_bytes(in).value());
  };

  struct Case {
    std::string name;
    std::string token;
    std::string error;  // a trailing "…" means: starts with the rest
  };
  // Only the exact text RS256 passes the algorithm check, and an empty aud list is rejected like
  // any other list of texts.
  const std::vector<Case> cases = {
      {"two parts", input, "InvalidToken"},
      {"aud text", key.sign_claims(R"({"sha256":"abc","aud":"x"})").value(), "InvalidAudience"},
      {"aud list", key.sign_claims(R"({"sha256":"abc","aud":["x","y"]})").value(),
       "InvalidAudience"},
      {"aud empty list", key.sign_claims(R"({"aud":[],"sha256":"abc"})").value(),
       "InvalidAudience"},
      {"alg HS256", key.sign_token(R"({"alg":"HS256"})", claims).value(), "InvalidAlgorithm"},
      {"alg none", b64(R"({"alg":"none"})") + "." + b64(claims) + ".", "InvalidAlgorithm"},
      {"alg lower case", key.sign_token(R"({"alg":"rs256"})", claims).value(), "InvalidAlgorithm"},
      // The algorithm is checked before the signature is even decoded.
      {"alg before signature", b64(R"({"alg":"HS256"})") + "." + b64(claims) + ".!!",
       "InvalidAlgorithm"},
      {"signature not base64url", input + "." + signature + "=",
       "Base64 error: Invalid symbol 61, offset " + std::to_string(signature.size()) + "."},
      {"tampered claims", b64(kRs256) + "." + b64(R"({"sha256":"abd"})") + "." + signature,
       "InvalidSignature"},
      {"signed by another key", input + "." + b64(key_b().sign_bytes(input).value()),
       "InvalidSignature"},
      {"empty signature", input + ".", "InvalidSignature"},
      {"truncated signature", input + "." + signature.substr(4), "InvalidSignature"},
      // The signature is checked before the claims are read.
      {"bad signature over bad claims", b64(kRs256) + ".e30." + signature, "InvalidSignature"},
      {"claims without sha256", key.sign_claims(R"({"exp":1})").value(),
       "JSON error: missing field `sha256` at line …"},
      {"claims not JSON", key.sign_claims("nope").value(), "JSON error: …"},
      // A malformed claims record is reported before its audience.
      {"aud and no sha256", key.sign_claims(R"({"aud":"x"})").value(),
       "JSON error: missing field `sha256` at line …"},
      {"claims not base64url", signed_input(b64(kRs256) + ".e30="),
       "Base64 error: Invalid symbol 61, offset 3."},
  };
  const RsaPublicKey public_a = public_key(key);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto verified = verify_token(c.token, public_a);
    ASSERT_FALSE(verified.ok());
    // The ellipsis is a multibyte UTF-8 character, so its byte size, not 1, is what gets cut off.
    const std::string ellipsis = "…";
    if (c.error.ends_with(ellipsis)) {
      const std::string prefix = c.error.substr(0, c.error.size() - ellipsis.size());
      EXPECT_EQ(verified.error().rfind(prefix, 0), 0u) << verified.error();
    } else {
      EXPECT_EQ(verified.error(), c.error);
    }
  }
}

// These keys sign but never verify, and 2047 bits shows that the lower bound sits at exactly 2048.
TEST(VerifyToken, KeysBelow2048BitsNeverVerify) {
  for (const unsigned bits : {1024u, 2047u}) {
    SCOPED_TRACE(bits);
    const SigningKey small = make_key(bits, "small");
    const std::string token = small.sign_claims(R"({"sha256":"abc"})").value();
    auto verified = verify_token(token, public_key(small));
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error(), "InvalidSignature");
  }
}

// An empty exponent or modulus gives the same InvalidSignature as a wrong signature, not a
// separate key error.
TEST(VerifyToken, GarbageKeyIsASignatureFailure) {
  const std::string token = key_a().sign_claims(R"({"sha256":"abc"})").value();
  RsaPublicKey zero_exponent = public_key(key_a());
  zero_exponent.e.clear();
  RsaPublicKey no_modulus = public_key(key_a());
  no_modulus.n.clear();
  for (const auto& key : {zero_exponent, no_modulus}) {
    auto verified = verify_token(token, key);
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error(), "InvalidSignature");
  }
}

// ---- the signing side that the test server shares ----

TEST(SigningKey, PemRoundTripKeepsThePublicKey) {
  // The PEM reload keeps n and e but takes the new kid k9, which then appears in both the JWK and
  // the token header. The token still verifies against key_a's public key.
  const std::string pem = key_a().private_key_pem().value();
  auto reloaded = SigningKey::from_private_key_pem(pem, std::string("k9"));
  ASSERT_TRUE(reloaded.ok()) << reloaded.error();
  EXPECT_EQ(reloaded.value().n(), key_a().n());
  EXPECT_EQ(reloaded.value().e(), key_a().e());
  EXPECT_EQ(reloaded.value().jwk_json().at("kid"), "k9");

  const std::string token = reloaded.value().sign_claims(R"({"sha256":"abc"})").value();
  EXPECT_EQ(decode_header(token).value().kid, "k9");
  EXPECT_TRUE(verify_token(token, public_key(key_a())).ok());

  // Text that is not a PEM key gives an error result.
  EXPECT_FALSE(SigningKey::from_private_key_pem("not a key").ok());
}

}  // namespace
}  // namespace hg::sync
