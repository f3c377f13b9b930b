// Signature tokens from outside: nothing verifies without a valid signature, a header that
// decodes is strict JSON, and base64url decoding accepts only canonical text. Input: a mode
// byte, then either a whole token, or a piece spliced into a token signed at start-up.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_text.hpp"
#include "rules_server/signer.hpp"
#include "support.hpp"
#include "sync/canonical.hpp"
#include "sync/formats.hpp"
#include "sync/jwt.hpp"

using namespace hg;

namespace {

// The verification key and the tokens signed with its private half, built once and shared by every
// input of the run.
struct Fixture {
  sync::RsaPublicKey key;
  std::vector<std::string> signed_tokens;
};

// Built on first use and kept in a function-local static: a fresh 2048-bit RSA key with kid "k1",
// its public half turned into a verification key through a JWK, and two tokens, one from
// sign_claims and one with an explicit RS256 header; any failure stops the run.
const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture out;
    auto key = rules_server::SigningKey::generate(2048, std::string("k1"));
    if (!key) fuzz::fail("a signing key", key.error());
    sync::Jwk jwk{"RSA", key.value().n(), key.value().e(), std::string("k1")};
    auto decoding = sync::rsa_decoding_key_from_jwk(jwk);
    if (!decoding) fuzz::fail("the verification key", decoding.error());
    out.key = decoding.value();
    for (auto token : {key.value().sign_claims(R"({"sha256":"abc"})"),
                       key.value().sign_token(R"({"alg":"RS256","kid":"k1"})",
                                              R"({"sha256":"x","exp":1,"aud":7})")}) {
      if (!token) fuzz::fail("a signed token", token.error());
      out.signed_tokens.push_back(token.value());
    }
    return out;
  }();
  return f;
}

// Splits at every dot and keeps empty pieces: "a..b" gives "a", "", "b". A text without a dot
// gives itself alone, since substr clamps the npos length to the text's end.
std::vector<std::string_view> parts(std::string_view token) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = token.find('.', start);
    out.push_back(token.substr(start, dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Fixture& f = fixture();
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string token;
  // The low two mode bits pick a whole token (0), a raw splice (1) or a base64url-encoded splice
  // (2 or 3); bit 2 picks the signed token and bits 3 and 4 the piece. For example, mode 0x0D
  // splices the raw rest into piece 1 of the second token.
  if ((mode & 3) == 0) {
    token = rest;
  } else {
    // One part of a signed token replaced: by the bytes as they are, or base64url-encoded.
    const std::string& base = f.signed_tokens[(mode >> 2) & 1];
    auto pieces = parts(base);
    // The modulo keeps the index inside the token's piece count, however few dots it has.
    const std::size_t which = ((mode >> 3) & 3) % pieces.size();
    const std::string piece = (mode & 3) == 1 ? std::string(rest) : sync::base64url_encode(rest);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) token += '.';
      token += i == which ? std::string_view(piece) : pieces[i];
    }
  }

  auto claims = sync::verify_token(token, f.key);
  if (claims) {
    bool known = false;
    for (const auto& t : f.signed_tokens) known = known || t == token;
    fuzz::check(known, "only a token this key signed verifies", token);
  }

  auto header = sync::decode_header(token);
  if (header) {
    auto decoded = sync::base64url_decode(parts(token)[0]);
    fuzz::check(decoded.ok(), "a decoded header was base64url", token);
    auto value = json::parse_document(decoded.value());
    fuzz::check(value.ok() && value.value().is_object(), "a decoded header is one JSON object",
                decoded.value());
  }

  // Re-encoding what was accepted must give back the same text, so no two accepted texts decode to
  // the same bytes.
  auto bytes = sync::base64url_decode(rest);
  if (bytes) {
    fuzz::check(sync::base64url_encode(bytes.value()) == rest,
                "base64url decoding accepts only canonical text", rest);
  }
  return 0;
}
