// The rules server's documents: the rule pack read from a parsed value, and the key set and
// token claims read straight from text.
#include "sync/formats.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/json_text.hpp"

namespace hg::sync {
namespace {

using Json = nlohmann::json;

// One failing input and the exact error text it must produce.
struct MessageCase {
  std::string text;
  std::string message;
};

// nested_arrays(3) is "[[[]]]": the given number of opening brackets, then as many closing ones.
std::string nested_arrays(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// ---- read_rule_pack: the value path ----

Result<RulePack> pack_from(const std::string& text) {
  // Errors from parsing are marked "parse: " so they cannot be mistaken for the reader's own. No
  // failure case below expects that mark, so every one of them is well-formed JSON that
  // read_rule_pack rejects.
  auto value = json::parse_document(text);
  if (!value) return make_error("parse: " + value.error());
  return read_rule_pack(std::move(value).value());
}

// A pack around the given rule texts.
std::string pack_with_rules(const std::string& rules) {
  // Builds a pack whose version, signature and list are all valid, so any error comes from the
  // given rule texts.
  return R"({"version":"1","signature":"s","rules":[)" + rules + "]}";
}

// The pack reads from an object or from a five-element array in the order version, ttlSeconds,
// rules, normalizers, signature. Empty texts satisfy the required fields, and null leaves the
// optional ones absent.
TEST(ReadRulePack, SmallestPackInBothForms) {
  for (const std::string text :
       {R"({"version":"","rules":[],"signature":""})", R"(["",null,[],null,""])"}) {
    SCOPED_TRACE(text);
    const auto pack = pack_from(text);
    ASSERT_TRUE(pack.ok()) << pack.error();
    EXPECT_EQ(pack.value().version, "");
    EXPECT_FALSE(pack.value().ttl_seconds.has_value());
    EXPECT_TRUE(pack.value().rules.empty());
    EXPECT_FALSE(pack.value().normalizers.has_value());
    EXPECT_EQ(pack.value().signature, "");
  }
}

// Unknown members such as "extra" and "Other" are skipped whatever they hold, the repeated
// "version" keeps its later value, and one rules list mixes object rules with array rules.
TEST(ReadRulePack, FullPack) {
  const auto pack = pack_from(R"({
    "version": "7", "ttlSeconds": 3600, "normalizers": {"a": [1, 2.5]}, "signature": "tok",
    "extra": {"anything": [1, 2]}, "version": "8",
    "rules": [
      {"id": "r1", "type": "regex", "pattern": "a+", "flags": "i", "severity": "high",
       "fileGlobs": ["*.log"], "redact": {"keep": 4}, "tags": ["t1", "t2"], "validator": "luhn",
       "replacement": "<X>", "case_insensitive": true, "priority": 0, "Other": 1},
      {"name": "r2", "pattern": "b", "type": null, "redact": null, "priority": null},
      ["r3", null, "c"],
      ["r4", "t", "d", "f", "s", ["g"], 5, [], "v", "<Y>", false, 4294967295]
    ]})");
  ASSERT_TRUE(pack.ok()) << pack.error();
  const RulePack& p = pack.value();
  EXPECT_EQ(p.version, "8");  // the later of the repeated key
  EXPECT_EQ(p.ttl_seconds, std::uint64_t{3600});
  // normalizers is kept as the raw parsed value, not read into fields.
  EXPECT_EQ(p.normalizers, Json::parse(R"({"a":[1,2.5]})"));
  EXPECT_EQ(p.signature, "tok");
  ASSERT_EQ(p.rules.size(), 4u);

  const ServerRule& r1 = p.rules[0];
  EXPECT_EQ(r1.id, "r1");
  EXPECT_EQ(r1.type, "regex");
  EXPECT_EQ(r1.pattern, "a+");
  EXPECT_EQ(r1.flags, "i");
  EXPECT_EQ(r1.severity, "high");
  EXPECT_EQ(r1.file_globs, std::vector<std::string>{"*.log"});
  EXPECT_EQ(r1.redact, Json::parse(R"({"keep":4})"));
  EXPECT_EQ(r1.tags, (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(r1.validator, "luhn");
  EXPECT_EQ(r1.replacement, "<X>");
  EXPECT_EQ(r1.case_insensitive, true);
  EXPECT_EQ(r1.priority, 0u);  // present, not absent

  // "name" stands for "id"; null optionals are absent.
  const ServerRule& r2 = p.rules[1];
  EXPECT_EQ(r2.id, "r2");
  EXPECT_EQ(r2.pattern, "b");
  // A null value counts as absent for each optional field, redact and priority included; severity
  // and validator were not given at all.
  EXPECT_FALSE(r2.type || r2.redact || r2.priority || r2.flags || r2.replacement ||
               r2.case_insensitive || r2.file_globs || r2.tags);

  // The array form may stop early: after id, type (null here) and pattern, the missing positions
  // leave every optional field absent.
  const ServerRule& r3 = p.rules[2];
  EXPECT_EQ(r3.id, "r3");
  EXPECT_EQ(r3.pattern, "c");
  EXPECT_FALSE(r3.type || r3.flags || r3.severity || r3.file_globs || r3.redact || r3.tags ||
               r3.validator || r3.replacement || r3.case_insensitive || r3.priority);

  // A full twelve-position rule in the order id, type, pattern, flags, severity, fileGlobs,
  // redact, tags, validator, replacement, case_insensitive, priority.
  const ServerRule& r4 = p.rules[3];
  EXPECT_EQ(r4.id, "r4");
  EXPECT_EQ(r4.type, "t");
  EXPECT_EQ(r4.pattern, "d");
  EXPECT_EQ(r4.flags, "f");
  EXPECT_EQ(r4.severity, "s");
  EXPECT_EQ(r4.file_globs, std::vector<std::string>{"g"});
  // redact accepts any value, here the number 5, and keeps it as the raw parsed value.
  EXPECT_EQ(r4.redact, Json(std::uint64_t{5}));
  // An empty tags list is present and empty, not absent.
  EXPECT_EQ(r4.tags, std::vector<std::string>{});
  EXPECT_EQ(r4.validator, "v");
  EXPECT_EQ(r4.replacement, "<Y>");
  EXPECT_EQ(r4.case_insensitive, false);
  // The u32 maximum is accepted; one more is rejected among the failures.
  EXPECT_EQ(r4.priority, 4294967295u);
}

// Messages are compared in full. The required fields are version, rules and signature for the
// pack, and id and pattern for a rule. Key names match exactly, so "Version" does not count.
TEST(ReadRulePack, Failures) {
  // A valid rule placed first, to show that the second rule's missing pattern still rejects the
  // whole pack, and that its error is given rather than the third rule's missing id.
  const std::string ok_rule = R"({"id":"a","pattern":"p"})";
  // Numbers that are whole but written as floating, such as 1e3 and 1.0, are refused where u64 or
  // u32 is expected, and 18446744073709551616, too big for u64, is shown as floating. "name" is
  // another spelling of "id", so giving both, in either order, counts as a duplicate.
  const std::vector<MessageCase> cases = {
      // Kind of the document and its members.
      {"5", "invalid type: integer `5`, expected struct RulePack"},
      {"null", "invalid type: null, expected struct RulePack"},
      {R"("x")", "invalid type: string \"x\", expected struct RulePack"},
      {R"({"rules":[],"signature":"s"})", "missing field `version`"},
      {R"({"Version":"1","rules":[],"signature":"s"})", "missing field `version`"},
      {R"({"version":"1","signature":"s"})", "missing field `rules`"},
      {R"({"version":"1","rules":[]})", "missing field `signature`"},
      {R"({})", "missing field `version`"},
      {R"({"version":null,"rules":[],"signature":"s"})", "invalid type: null, expected a string"},
      {R"({"version":"1","rules":null,"signature":"s"})",
       "invalid type: null, expected a sequence"},
      {R"({"version":"1","rules":{},"signature":"s"})", "invalid type: map, expected a sequence"},
      {R"({"version":"1","rules":[],"signature":null})", "invalid type: null, expected a string"},
      // Values are read before the missing test.
      {R"({"ttlSeconds":"x"})", "invalid type: string \"x\", expected u64"},
      {R"({"ttlSeconds":-1,"version":"1","rules":[],"signature":"s"})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"ttlSeconds":1.5,"version":"1","rules":[],"signature":"s"})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"ttlSeconds":1e3,"version":"1","rules":[],"signature":"s"})",
       "invalid type: floating point `1000.0`, expected u64"},
      {R"({"ttlSeconds":18446744073709551616,"version":"1","rules":[],"signature":"s"})",
       "invalid type: floating point `18446744073709551616.0`, expected u64"},
      // Array form of the pack.
      {"[]", "invalid length 0, expected struct RulePack with 5 elements"},
      {R"(["1",null,[],null])", "invalid length 4, expected struct RulePack with 5 elements"},
      {R"(["1"])", "invalid length 1, expected struct RulePack with 5 elements"},
      {R"(["1",null,[],null,"s",null])", "invalid length 6, expected fewer elements in array"},
      {R"([1])", "invalid type: integer `1`, expected a string"},
      {R"(["1",null,[5]])", "invalid type: integer `5`, expected struct ServerRule"},

      // Rules, object form.
      {pack_with_rules("5"), "invalid type: integer `5`, expected struct ServerRule"},
      {pack_with_rules("null"), "invalid type: null, expected struct ServerRule"},
      {pack_with_rules(R"({"id":"a","name":"b","pattern":"p"})"), "duplicate field `id`"},
      {pack_with_rules(R"({"name":"a","id":"a","pattern":"p"})"), "duplicate field `id`"},
      {pack_with_rules(R"({"pattern":"p"})"), "missing field `id`"},
      {pack_with_rules(R"({"id":"a"})"), "missing field `pattern`"},
      {pack_with_rules(R"({})"), "missing field `id`"},
      {pack_with_rules(R"({"id":null,"pattern":"p"})"), "invalid type: null, expected a string"},
      {pack_with_rules(R"({"name":null,"pattern":"p"})"), "invalid type: null, expected a string"},
      {pack_with_rules(R"({"id":"a","pattern":null})"), "invalid type: null, expected a string"},
      {pack_with_rules(R"({"id":"a","priority":"high"})"),
       "invalid type: string \"high\", expected u32"},
      {pack_with_rules(R"({"id":"a","pattern":"p","type":2,"case_insensitive":1})"),
       "invalid type: integer `1`, expected a boolean"},
      {pack_with_rules(R"({"id":"a","pattern":"p","priority":4294967296})"),
       "invalid value: integer `4294967296`, expected u32"},
      {pack_with_rules(R"({"id":"a","pattern":"p","priority":-1})"),
       "invalid value: integer `-1`, expected u32"},
      {pack_with_rules(R"({"id":"a","pattern":"p","priority":1.0})"),
       "invalid type: floating point `1.0`, expected u32"},
      {pack_with_rules(R"({"id":"a","pattern":"p","case_insensitive":"true"})"),
       "invalid type: string \"true\", expected a boolean"},
      {pack_with_rules(R"({"id":"a","pattern":"p","fileGlobs":["*",1]})"),
       "invalid type: integer `1`, expected a string"},
      {pack_with_rules(R"({"id":"a","pattern":"p","tags":"x"})"),
       "invalid type: string \"x\", expected a sequence"},
      {pack_with_rules(R"({"id":"a","pattern":"p","flags":false})"),
       "invalid type: boolean `false`, expected a string"},
      // The first failing rule rejects the whole pack.
      {pack_with_rules(ok_rule + R"(,{"id":"b"},{"pattern":"q"})"), "missing field `pattern`"},

      // Rules, array form.
      {pack_with_rules("[]"), "invalid length 0, expected struct ServerRule with 12 elements"},
      {pack_with_rules(R"(["a"])"),
       "invalid length 2, expected struct ServerRule with 12 elements"},
      {pack_with_rules(R"(["a","p"])"),
       "invalid length 2, expected struct ServerRule with 12 elements"},
      {pack_with_rules(R"(["a",5])"), "invalid type: integer `5`, expected a string"},
      {pack_with_rules(R"([null,null,"p"])"), "invalid type: null, expected a string"},
      {pack_with_rules(R"(["a",null,"p",null,null,null,null,null,null,null,null,null,null])"),
       "invalid length 13, expected fewer elements in array"},
      {pack_with_rules(R"(["a",null,"p",null,null,null,null,null,null,null,"yes"])"),
       "invalid type: string \"yes\", expected a boolean"},
  };
  // ASSERT_FALSE ends the test at the first input that is wrongly accepted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto pack = pack_from(c.text);
    ASSERT_FALSE(pack.ok());
    EXPECT_EQ(pack.error(), c.message);
  }
}

// ---- read_jwks / read_sig_claims: the text path ----

TEST(ReadJwks, KeysInBothForms) {
  // The reader works on the text itself. Members it does not use are skipped whatever they hold,
  // the out-of-range 1e999 and the repeated "alg" included, and the "keys" inside "other" is not
  // confused with the top-level list. Keys come as objects or as four-element arrays (kty, n, e,
  // kid), and trailing whitespace is allowed.
  const auto jwks = read_jwks(R"( {"keys": [
      {"kty": "RSA", "n": "bW9k", "e": "AQAB", "kid": "k1", "alg": "RS256", "use": "sig",
       "x5c": ["MIIC", {"deep": [[[1e999, -0, "\ud83d\ude00"]]]}], "alg": "again"},
      {"kid": null, "kty": "EC", "n": "", "e": ""},
      {"k\u0074y": "RSA", "n": "a", "e": "b"},
      ["RSA", "n2", "e2", null],
      ["RSA", "n3", "e3", "k3"]
    ], "other": {"keys": 5}} )"
                              "\r\n\t");
  ASSERT_TRUE(jwks.ok()) << jwks.error();
  const auto& keys = jwks.value().keys;
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[0].kty, "RSA");
  EXPECT_EQ(keys[0].n, "bW9k");
  EXPECT_EQ(keys[0].e, "AQAB");
  EXPECT_EQ(keys[0].kid, "k1");
  EXPECT_EQ(keys[1].kty, "EC");
  EXPECT_FALSE(keys[1].kid.has_value());
  EXPECT_EQ(keys[2].kty, "RSA");  // the key is matched after unescaping
  EXPECT_FALSE(keys[2].kid.has_value());
  EXPECT_EQ(keys[3].n, "n2");
  EXPECT_FALSE(keys[3].kid.has_value());
  EXPECT_EQ(keys[4].e, "e3");
  EXPECT_EQ(keys[4].kid, "k3");

  // "[[]]" is the array form of the whole set: one element, the empty keys list.
  EXPECT_TRUE(read_jwks(R"({"keys":[]})").value().keys.empty());
  EXPECT_TRUE(read_jwks("[[]]").value().keys.empty());
}

// Five thousand levels of arrays inside a skipped member are still read through, and the key
// around them comes out.
TEST(ReadJwks, SkippedValuesDoNotCountTowardTheNestingLimit) {
  const std::string deep = nested_arrays(5000);
  const auto jwks = read_jwks(R"({"keys":[{"kty":"RSA","n":"a","e":"b","x":)" + deep + "}]}");
  ASSERT_TRUE(jwks.ok()) << jwks.error();
  EXPECT_EQ(jwks.value().keys.size(), 1u);
}

// Positions are 1-based columns of the last byte read when the fault is found: in {"keys":[5]} the
// 5 is byte 10, so column 10, and empty input gives column 0. A leading UTF-8 byte order mark is
// not skipped. A fifth element in an array key reports trailing characters here, not the length
// error of the value path.
TEST(ReadJwks, Failures) {
  // A missing field is reported at the closing brace of its record, column 18 in
  // {"keys":[{"e":"b"}]}, and a repeated one at the closing quote of its second name, column 17 in
  // {"keys":[],"keys":[]}. Fields that are read get their values checked, so kty 1e999 is out of
  // range while the skipped 1e999 in the keys test passed.
  const std::vector<MessageCase> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"<html><body>Not Found</body></html>", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{\"keys\":[]}", "expected value at line 1 column 1"},
      {"5", "invalid type: integer `5`, expected struct Jwks at line 1 column 1"},
      {"\"keys\"", "invalid type: string \"keys\", expected struct Jwks at line 1 column 6"},
      {"{}", "missing field `keys` at line 1 column 2"},
      {"{\"keys\":[]} x", "trailing characters at line 1 column 13"},
      {"{\"keys\":[]},", "trailing characters at line 1 column 12"},
      {"{\"keys\":[],\"keys\":[]}", "duplicate field `keys` at line 1 column 17"},
      {"{\"keys\":null}", "invalid type: null, expected a sequence at line 1 column 12"},
      {"{\"keys\":{\"kty\":\"RSA\"}}", "invalid type: map, expected a sequence at line 1 column 9"},
      {"{\"keys\":[5]}", "invalid type: integer `5`, expected struct Jwk at line 1 column 10"},
      {"{\"keys\":[{\"kty\":\"RSA\",\"n\":\"a\"}]}", "missing field `e` at line 1 column 30"},
      {"{\"keys\":[{\"e\":\"b\"}]}", "missing field `kty` at line 1 column 18"},
      {"{\"keys\":[{\"kty\":\"RSA\",\"kty\":\"RSA\",\"n\":\"a\",\"e\":\"b\"}]}",
       "duplicate field `kty` at line 1 column 27"},
      {"{\"keys\":[{\"kid\":null,\"kid\":\"a\"}]}", "duplicate field `kid` at line 1 column 26"},
      {"{\"keys\":[{\"kty\":null,\"n\":\"a\",\"e\":\"b\"}]}",
       "invalid type: null, expected a string at line 1 column 20"},
      {"{\"keys\":[{\"kty\":\"RSA\",\"n\":\"a\",\"e\":5}]}",
       "invalid type: integer `5`, expected a string at line 1 column 35"},
      {"{\"keys\":[{\"kty\":1.5}]}",
       "invalid type: floating point `1.5`, expected a string at line 1 column 19"},
      {"{\"keys\":[{\"kty\":true}]}",
       "invalid type: boolean `true`, expected a string at line 1 column 20"},
      {"{\"keys\":[{\"kty\":[\"RSA\"]}]}",
       "invalid type: sequence, expected a string at line 1 column 17"},
      {"{\"keys\":[{\"kty\":{}}]}", "invalid type: map, expected a string at line 1 column 17"},
      {"{\"keys\":[{\"kid\":7}]}",
       "invalid type: integer `7`, expected a string at line 1 column 17"},
      {"{\"keys\":[{\"kty\":1e999}]}", "number out of range at line 1 column 21"},
      {"{\n  \"keys\": [\n    {\"kty\": 5}\n  ]\n}",
       "invalid type: integer `5`, expected a string at line 3 column 13"},
      // Array form of a key.
      {"{\"keys\":[[\"RSA\",\"n\",\"e\"]]}",
       "invalid length 3, expected struct Jwk with 4 elements at line 1 column 24"},
      {"{\"keys\":[[]]}",
       "invalid length 0, expected struct Jwk with 4 elements at line 1 column 11"},
      {"{\"keys\":[[\"RSA\",\"n\",\"e\",null,1]]}", "trailing characters at line 1 column 30"},
      {"{\"keys\":[[\"RSA\",\"n\",\"e\",null,]]}", "trailing comma at line 1 column 30"},
      {"{\"keys\":[[\"RSA\",\"n\",\"e\",null x]]}", "trailing characters at line 1 column 30"},
      {"{\"keys\":[[\"RSA\",\"n\",\"e\",null", "EOF while parsing a list at line 1 column 28"},
      {"[]", "invalid length 0, expected struct Jwks with 1 element at line 1 column 2"},
      {"[[],[]]", "trailing characters at line 1 column 5"},
      // Syntax inside the record and inside skipped values.
      {"{\"keys\":[{\"kty\":\"RSA\" \"n\":\"a\"}]}", "expected `,` or `}` at line 1 column 23"},
      {"{\"keys\":[{\"kty\":\"RSA\",}]}", "trailing comma at line 1 column 23"},
      {"{\"keys\":[{\"kty\":\"RSA\",\"n\":\"a\",\"e\":\"b\"},]}",
       "trailing comma at line 1 column 40"},
      {"{\"keys\" []}", "expected `:` at line 1 column 9"},
      {"{keys:[]}", "key must be a string at line 1 column 2"},
      {"{\"x\":[1,]}", "trailing comma at line 1 column 9"},
      {"{\"x\":{\"a\" 1}}", "expected `:` at line 1 column 11"},
      {"{\"x\":\"\\q\"}", "invalid escape at line 1 column 8"},
      {"{\"x\":01}", "invalid number at line 1 column 7"},
      {"{\"x\":[", "EOF while parsing a list at line 1 column 6"},
      {"{\"keys\":[]", "EOF while parsing an object at line 1 column 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto jwks = read_jwks(c.text);
    ASSERT_FALSE(jwks.ok());
    EXPECT_EQ(jwks.error(), c.message);
  }
}

TEST(ReadSigClaims, ReadsOnlyTheHash) {
  for (const std::string text : {R"({"iat":1700000000,"sha256":"h\u0041sh","exp":1,"aud":["x"]})",
                                 R"(["hAsh"])", " [ \"hAsh\" ] "}) {
    SCOPED_TRACE(text);
    const auto claims = read_sig_claims(text);
    ASSERT_TRUE(claims.ok()) << claims.error();
    EXPECT_EQ(claims.value().sha256, "hAsh");
  }
}

// A repeated sha256 is rejected even when both copies agree.
TEST(ReadSigClaims, Failures) {
  const std::vector<MessageCase> cases = {
      {R"({"sha256": 5})", "invalid type: integer `5`, expected a string at line 1 column 12"},
      {R"({"iat":1,"exp":2})", "missing field `sha256` at line 1 column 17"},
      {R"({"sha256":"a","sha256":"a"})", "duplicate field `sha256` at line 1 column 22"},
      {R"({"sha256":null})", "invalid type: null, expected a string at line 1 column 14"},
      {R"([])", "invalid length 0, expected struct SigClaims with 1 element at line 1 column 2"},
      {R"(["a","b"])", "trailing characters at line 1 column 6"},
      {R"(["a",])", "trailing comma at line 1 column 6"},
      {R"(true)", "invalid type: boolean `true`, expected struct SigClaims at line 1 column 4"},
      {R"({"sha256":"a"}})", "trailing characters at line 1 column 15"},
      {R"({"sha256":"a")", "EOF while parsing an object at line 1 column 13"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto claims = read_sig_claims(c.text);
    ASSERT_FALSE(claims.ok());
    EXPECT_EQ(claims.error(), c.message);
  }
}

}  // namespace
}  // namespace hg::sync
