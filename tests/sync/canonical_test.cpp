// The canonical form of a rule pack: "signature" members dropped at every depth, the compact
// text byte for byte (numbers, escapes, key order), SHA-256 and unpadded base64url.
#include "sync/canonical.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/json_text.hpp"
#include "sync/formats.hpp"

namespace hg::sync {
namespace {

using Json = nlohmann::json;

// Parses through the project's document reader; a parse failure is recorded as a non-fatal failure
// naming the text, and a null value is returned so the test goes on and its later comparison fails
// as well.
Json parse(const std::string& text) {
  auto value = json::parse_document(text);
  if (!value) ADD_FAILURE() << text << ": " << value.error();
  return value ? std::move(value).value() : Json();
}

// Turns source text into canonical text in one step: parse, then canonical_json (which drops the
// signature members), then write_canonical, so each case below is a pair of plain strings.
std::string canonical_text(const std::string& text) {
  return write_canonical(canonical_json(parse(text)));
}

// Traced: both "signature" members go, the keys come out sorted, 1e2 becomes 100.0, -0 becomes
// -0.0, 1.0 keeps its fraction and the integer 7 stays 7.
TEST(Canonical, WorkedExample) {
  const std::string pack =
      R"({"version":"2","signature":"x","rules":[{"pattern":"ab","signature":"y","id":"r"}],)"
      R"("normalizers":[1.0,1e2,-0,7]})";
  const std::string canonical =
      R"({"normalizers":[1.0,100.0,-0.0,7],"rules":[{"id":"r","pattern":"ab"}],"version":"2"})";
  EXPECT_EQ(canonical_text(pack), canonical);
  // SHA-256 of the canonical text, computed independently.
  EXPECT_EQ(pack_digest(parse(pack)), "nyz7O7GAxJlFg1oD2WfdbyE80lE-JtMbjspA8M7PdUo");
}

// Only an object member whose name is exactly "signature" goes. "Signature" and "signatures" stay,
// as does the string "signature" inside an array or at the top, and an object emptied this way
// stays as {}.
TEST(Canonical, SignatureMembersGoAtEveryDepth) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"signature":{"signature":1}})", "{}"},
      {R"({"a":[{"signature":1,"b":2},["signature"]],"Signature":3,"signatures":4})",
       R"({"Signature":3,"a":[{"b":2},["signature"]],"signatures":4})"},
      {R"({"normalizers":{"x":[[{"signature":"s"}]]},"redact":{"signature":null}})",
       R"({"normalizers":{"x":[[{}]]},"redact":{}})"},
      {R"(["v",null,[],null,"signature-token"])", R"(["v",null,[],null,"signature-token"])"},
      {R"("signature")", R"("signature")"},
  };
  for (const auto& [source, expected] : cases) {
    SCOPED_TRACE(source);
    EXPECT_EQ(canonical_text(source), expected);
  }
}

TEST(Canonical, OrderWhitespaceAndRepeatsLeaveNoTrace) {
  EXPECT_EQ(canonical_text(R"({"b":1,"ab":2,"a":3,"B":4,"\u00e9":5})"),
            "{\"B\":4,\"a\":3,\"ab\":2,\"b\":1,\"\xC3\xA9\":5}");
  // The digest ignores the signature member, whitespace, member order and an earlier copy of a
  // repeated key, since spread's second "version" of "1" gives the same digest as compact's.
  const Json compact = parse(R"({"version":"1","rules":[],"signature":"t"})");
  const Json spread =
      parse(" {\n\t\"rules\" : [ ] ,\r\n \"version\":\"0\", \"version\" : \"1\" } ");
  EXPECT_EQ(pack_digest(compact), pack_digest(spread));
  // Any other member, here "x", does change the digest.
  EXPECT_NE(pack_digest(compact), pack_digest(parse(R"({"version":"1","rules":[],"x":0})")));
}

// Integers keep their integer form up to the u64 maximum and down to the i64 minimum;
// 18446744073709551616, one above u64, turns floating. Floating values get the shortest digits
// that read back the same, with ".0" when whole, and exponent form from 1e16 up and below 1e-5:
// 0.00001 stays decimal while 0.000001 becomes 1e-6.
TEST(Canonical, NumberForms) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0", "0"},
      {"100", "100"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-7", "-7"},
      {"1.0", "1.0"},
      {"1e2", "100.0"},
      {"-0", "-0.0"},
      {"0.0", "0.0"},
      {"-0.0", "-0.0"},
      {"1e15", "1000000000000000.0"},
      {"1e16", "1e16"},
      {"1234567890123456e0", "1234567890123456.0"},
      {"12345678901234567e0", "1.2345678901234568e16"},
      {"1234567890123456.7", "1234567890123456.8"},
      {"12.34", "12.34"},
      {"-12.34", "-12.34"},
      {"0.001234", "0.001234"},
      {"0.00001", "0.00001"},
      {"0.000001", "1e-6"},
      {"0.00000015", "1.5e-7"},
      {"-2.5e-10", "-2.5e-10"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"1.7976931348623157e308", "1.7976931348623157e308"},
      {"5e-324", "5e-324"},
      {"0.1", "0.1"},
      {"123456.789e3", "123456789.0"},
  };
  for (const auto& [source, expected] : cases) {
    SCOPED_TRACE(source);
    EXPECT_EQ(write_canonical(parse(source)), expected);
  }
  // Infinity has no JSON text and comes out as null.
  EXPECT_EQ(write_canonical(Json(std::numeric_limits<double>::infinity())), "null");
}

TEST(Canonical, TextEscapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")"},
      {"\x7F", "\"\x7F\""},
      {"\xC3\xA9 \xE2\x80\xA8 \xE2\x80\xA9 \xF0\x9F\x98\x80",
       "\"\xC3\xA9 \xE2\x80\xA8 \xE2\x80\xA9 \xF0\x9F\x98\x80\""},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(write_canonical(Json(text)), expected);
    // Object keys go through the same escaping as string values.
    EXPECT_EQ(write_canonical(Json::object({{text, true}})), "{" + expected + ":true}");
  }
  EXPECT_EQ(write_canonical(parse(R"([null,true,false,[],{},""])")),
            R"([null,true,false,[],{},""])");
}

// sha256 gives 32 raw bytes, and 256 bits in 6-bit symbols need 43 symbols without padding, so a
// 43-character pack digest is the base64url form of the hash.
TEST(Digest, Sha256ThroughBase64Url) {
  EXPECT_EQ(base64url_encode(sha256("abc")), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
  EXPECT_EQ(base64url_encode(sha256("")), "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU");
  EXPECT_EQ(sha256("abc").size(), 32u);
  EXPECT_EQ(pack_digest(parse("{}")).size(), 43u);
}

// Each 3 bytes give 4 symbols; a final 1 byte gives 2 and a final 2 bytes give 3, with no "="
// added. "-" and "_" take the places of "+" and "/".
TEST(Digest, Base64UrlHasNoPadding) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"M", "TQ"},
      {"Ma", "TWE"},
      {"Man", "TWFu"},
      {"ManM", "TWFuTQ"},
      {"\xFB\xFF", "-_8"},
      {std::string("\0\x01", 2), "AAE"},
  };
  for (const auto& [bytes, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(base64url_encode(bytes), text);
  }
}

}  // namespace
}  // namespace hg::sync
