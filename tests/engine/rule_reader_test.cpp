// Reading rules and the set_rules payload from parsed JSON, and the reader's message texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/json_read.hpp"
#include "engine/rule.hpp"

namespace hg::engine {
namespace {

using Json = nlohmann::json;

// Builds the Rule a successful read should yield. The defaults "<SECRET>", false and 0 must equal
// what the reader fills in for an omitted replacement, case flag or priority, since the
// object_defaults and array_defaults cases compare against make_rule("n", "p") alone.
Rule make_rule(std::string name, std::string pattern, std::string replacement = "<SECRET>",
               bool case_insensitive = false, std::uint32_t priority = 0) {
  // The aggregate order is name, pattern, replacement, case flag, priority. The array form of a
  // rule in the payload cases uses the same order, for example ["n", "p", "r", false, 7].
  return Rule{std::move(name), std::move(pattern), std::move(replacement), case_insensitive,
              priority};
}

// ---- describe() and the message builders ----

TEST(JsonDescribe, EachKind) {
  // Pairs a JSON value with the exact text describe() must give for it.
  struct Case {
    Json value;
    std::string expected;
  };
  // The float texts depend on the stored value, not on how it was spelled: "10.0" and "1e1" both
  // describe as `10.0`, while "-0.0" keeps its sign. An int64 built in code describes like a
  // parsed integer, so describe() must handle both the signed and the unsigned integer kinds.
  const std::vector<Case> cases = {
      {Json(nullptr), "null"},
      {Json(true), "boolean `true`"},
      {Json(false), "boolean `false`"},
      {Json::parse("5"), "integer `5`"},
      {Json::parse("-1"), "integer `-1`"},
      {Json::parse("18446744073709551615"), "integer `18446744073709551615`"},
      {Json::parse("-9223372036854775808"), "integer `-9223372036854775808`"},
      {Json(std::int64_t{7}), "integer `7`"},
      {Json::parse("10.0"), "floating point `10.0`"},
      {Json::parse("1e1"), "floating point `10.0`"},
      {Json::parse("1.5"), "floating point `1.5`"},
      {Json::parse("-0.0"), "floating point `-0.0`"},
      {Json::parse("0.1"), "floating point `0.1`"},
      {Json::parse("1.5e300"), "floating point `1.5e300`"},
      {Json::parse("1e-7"), "floating point `1e-7`"},
      // Beyond the 64-bit range the parser keeps a float.
      {Json::parse("18446744073709551616"), "floating point `18446744073709551616.0`"},
      {Json::parse("\"x\""), "string \"x\""},
      {Json::parse("\"\""), "string \"\""},
      {Json::parse("[]"), "sequence"},
      {Json::parse("[1, 2]"), "sequence"},
      {Json::parse("{}"), "map"},
  };
  for (const auto& c : cases) {
    // The dumped value names the failing case, because the loop otherwise gives no clue which
    // entry broke.
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(json::describe(c.value), c.expected);
  }
}

TEST(JsonDescribe, StringEscapes) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // The NUL case builds its string with an explicit length of 7, so the embedded zero byte and the
  // "end" after it stay in the text. A plain literal would end the string at the NUL.
  const std::vector<Case> cases = {
      {"say \"hi\"", R"(string "say \"hi\"")"},
      {"a\\b", R"(string "a\\b")"},
      {"l1\nl2\r\tx", R"(string "l1\nl2\r\tx")"},
      {std::string("nul\0end", 7), R"(string "nul\0end")"},
      {"\x1b[0m", R"(string "\u{1b}[0m")"},
      {"\x01\x1f\x7f", R"(string "\u{1}\u{1f}\u{7f}")"},
      {"it's", R"(string "it's")"},
      // C1 control characters are escaped; other non-ASCII text stays raw.
      {"a\xC2\x85z", R"(string "a\u{85}z")"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x91",
       "string \"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x91\""},
      {"\xC2\xA0", "string \"\xC2\xA0\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(json::describe(Json(c.text)), c.expected);
  }
  // The same text through the parser's own unescaping.
  EXPECT_EQ(json::describe(Json::parse(R"("q\"\n\u0000\u001b\u00e9")")),
            "string \"q\\\"\\n\\0\\u{1b}\xC3\xA9\"");
}

TEST(JsonMessages, Forms) {
  // Field names are wrapped in backticks, and null is written bare. invalid_type has two forms:
  // one takes a JSON value and runs it through describe(), the other takes a kind name as a plain
  // string, such as "map".
  EXPECT_EQ(json::missing_field("name"), "missing field `name`");
  EXPECT_EQ(json::duplicate_field("id"), "duplicate field `id`");
  EXPECT_EQ(json::invalid_type(Json(nullptr), "a string"), "invalid type: null, expected a string");
  EXPECT_EQ(json::invalid_type("map", "u32"), "invalid type: map, expected u32");
  EXPECT_EQ(json::invalid_value(Json::parse("-1"), "u64"),
            "invalid value: integer `-1`, expected u64");
  // invalid_length takes the count found and a free-text expectation; both appear verbatim in the
  // message.
  EXPECT_EQ(json::invalid_length(7, "fewer elements in array"),
            "invalid length 7, expected fewer elements in array");
}

// ---- scalar readers ----

TEST(JsonKindReaders, U32AndU64) {
  struct Case {
    const char* text;
    // A null pointer means the reader must accept the text. The read value is then checked against
    // the parsed unsigned value.
    const char* u32_error;  // nullptr: accepted
    const char* u64_error;
  };
  // The cases split range errors from kind errors. For example, 4294967295 is the largest u32 and
  // is accepted, 4294967296 is the right kind but too big ("invalid value"), and -1 is out of
  // range for both readers. 2^64 no longer fits an integer, so the parser keeps a float and both
  // readers report "invalid type".
  const std::vector<Case> cases = {
      {"0", nullptr, nullptr},
      {"4294967295", nullptr, nullptr},
      {"4294967296", "invalid value: integer `4294967296`, expected u32", nullptr},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected u32",
       nullptr},
      {"18446744073709551616",
       "invalid type: floating point `18446744073709551616.0`, expected u32",
       "invalid type: floating point `18446744073709551616.0`, expected u64"},
      {"-1", "invalid value: integer `-1`, expected u32",
       "invalid value: integer `-1`, expected u64"},
      {"10.0", "invalid type: floating point `10.0`, expected u32",
       "invalid type: floating point `10.0`, expected u64"},
      {"1e3", "invalid type: floating point `1000.0`, expected u32",
       "invalid type: floating point `1000.0`, expected u64"},
      {"null", "invalid type: null, expected u32", "invalid type: null, expected u64"},
      {"\"5\"", "invalid type: string \"5\", expected u32",
       "invalid type: string \"5\", expected u64"},
      {"true", "invalid type: boolean `true`, expected u32",
       "invalid type: boolean `true`, expected u64"},
      {"[1]", "invalid type: sequence, expected u32", "invalid type: sequence, expected u64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Json value = Json::parse(c.text);
    // Both readers run on the same parsed value, so one table row fixes the behaviour at both
    // widths.
    const auto u32 = json::read_u32(value);
    const auto u64 = json::read_u64(value);
    if (c.u32_error) {
      ASSERT_FALSE(u32.ok());
      EXPECT_EQ(u32.error(), c.u32_error);
    } else {
      ASSERT_TRUE(u32.ok()) << u32.error();
      // get<std::uint64_t>() works here because only non-negative integers reach the accepted
      // branch.
      EXPECT_EQ(u32.value(), value.get<std::uint64_t>());
    }
    if (c.u64_error) {
      ASSERT_FALSE(u64.ok());
      EXPECT_EQ(u64.error(), c.u64_error);
    } else {
      ASSERT_TRUE(u64.ok()) << u64.error();
      EXPECT_EQ(u64.value(), value.get<std::uint64_t>());
    }
  }
  // Signed integers built in code, not by the parser.
  EXPECT_EQ(json::read_u32(Json(std::int64_t{42})).value(), 42u);
  EXPECT_EQ(json::read_u32(Json(std::int64_t{4294967296})).error(),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(json::read_u64(Json(std::int64_t{3})).value(), 3u);
}

TEST(JsonKindReaders, StringBoolAndStringList) {
  // An empty string is a valid string and is returned as is.
  EXPECT_EQ(json::read_string(Json("")).value(), "");
  EXPECT_EQ(json::read_string(Json(nullptr)).error(), "invalid type: null, expected a string");
  EXPECT_EQ(json::read_string(Json::parse("1")).error(),
            "invalid type: integer `1`, expected a string");
  EXPECT_TRUE(json::read_bool(Json(true)).value());
  // read_bool does not coerce: neither the string "true" nor the integer 0 counts as a boolean.
  EXPECT_EQ(json::read_bool(Json("true")).error(),
            "invalid type: string \"true\", expected a boolean");
  EXPECT_EQ(json::read_bool(Json::parse("0")).error(),
            "invalid type: integer `0`, expected a boolean");

  EXPECT_EQ(json::read_string_list(Json::parse(R"(["a", "b"])")).value(),
            (std::vector<std::string>{"a", "b"}));
  // A list fails on its first non-string element with that element's own message. A non-array
  // fails with "expected a sequence", even when it is an object holding strings.
  EXPECT_EQ(json::read_string_list(Json::parse(R"(["a", 2])")).error(),
            "invalid type: integer `2`, expected a string");
  EXPECT_EQ(json::read_string_list(Json::parse(R"({"a": "b"})")).error(),
            "invalid type: map, expected a sequence");
}

// ---- rules and payloads ----

struct PayloadCase {
  const char* label;
  const char* text;
  // An empty error marks a case that must succeed. Failure cases leave rules at its empty default.
  std::string error;             // empty: the read succeeds
  std::vector<Rule> rules = {};  // expected on success
};

// With this, gtest prints a case as its label rather than dumping the struct's bytes, so failure
// output names the case.
void PrintTo(const PayloadCase& c, std::ostream* os) { *os << c.label; }

// The fixture is empty. The Failures, FailureOrder and Accepted instantiations below supply all of
// its parameters.
class RulesPayloadReader : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(RulesPayloadReader, ReadsOrFailsWithExactText) {
  const PayloadCase& c = GetParam();
  // read_rules_payload takes JSON that is already parsed. Every case text must be valid JSON, or
  // Json::parse throws before the reader is reached.
  const auto result = read_rules_payload(Json::parse(c.text));
  if (!c.error.empty()) {
    // If a case meant to fail is read anyway, the message reports how many rules came back.
    ASSERT_FALSE(result.ok()) << "read " << result.value().rules.size() << " rules";
    EXPECT_EQ(result.error(), c.error);
  } else {
    ASSERT_TRUE(result.ok()) << result.error();
    // The whole rule vectors are compared, so order, duplicates and every field, including
    // defaults, must match.
    EXPECT_EQ(result.value().rules, c.rules);
  }
}

// Each way a payload can fail, read as set_rules receives it.
INSTANTIATE_TEST_SUITE_P(
    Failures, RulesPayloadReader,
    ::testing::Values(
        PayloadCase{"payload_null", "null", "invalid type: null, expected struct RulesPayload"},
        PayloadCase{"payload_string", R"("rules")",
                    "invalid type: string \"rules\", expected struct RulesPayload"},
        PayloadCase{"payload_number", "3",
                    "invalid type: integer `3`, expected struct RulesPayload"},
        PayloadCase{"payload_no_rules", R"({"rule": []})", "missing field `rules`"},
        PayloadCase{"payload_rules_capitalised", R"({"Rules": []})", "missing field `rules`"},
        PayloadCase{"rules_not_array", R"({"rules": {}})",
                    "invalid type: map, expected a sequence"},
        PayloadCase{"rules_null", R"({"rules": null})", "invalid type: null, expected a sequence"},
        PayloadCase{"payload_array_element_not_array", R"(["x"])",
                    "invalid type: string \"x\", expected a sequence"},
        PayloadCase{"payload_array_empty", "[]",
                    "invalid length 0, expected struct RulesPayload with 1 element"},
        PayloadCase{"payload_array_two", "[[], []]",
                    "invalid length 2, expected fewer elements in array"},
        // The one list is read before the length is judged.
        PayloadCase{"payload_array_two_bad_list", "[5, []]",
                    "invalid type: integer `5`, expected a sequence"},
        PayloadCase{"payload_array_two_bad_rule", "[[7], []]",
                    "invalid type: integer `7`, expected struct Rule"},
        PayloadCase{"rule_not_object_or_array", R"({"rules": [true]})",
                    "invalid type: boolean `true`, expected struct Rule"},
        PayloadCase{"rule_null", R"({"rules": [null]})",
                    "invalid type: null, expected struct Rule"},
        PayloadCase{"rule_no_name", R"({"rules": [{"pattern": "p"}]})", "missing field `name`"},
        PayloadCase{"rule_capital_name", R"({"rules": [{"Name": "n", "pattern": "p"}]})",
                    "missing field `name`"},
        PayloadCase{"rule_empty_object", R"({"rules": [{}]})", "missing field `name`"},
        PayloadCase{"rule_no_pattern", R"({"rules": [{"name": "n"}]})", "missing field `pattern`"},
        PayloadCase{"name_null", R"({"rules": [{"name": null, "pattern": "p"}]})",
                    "invalid type: null, expected a string"},
        PayloadCase{"pattern_number", R"({"rules": [{"name": "n", "pattern": 1}]})",
                    "invalid type: integer `1`, expected a string"},
        PayloadCase{"replacement_null",
                    R"({"rules": [{"name": "n", "pattern": "p", "replacement": null}]})",
                    "invalid type: null, expected a string"},
        PayloadCase{"replacement_array",
                    R"({"rules": [{"name": "n", "pattern": "p", "replacement": ["x"]}]})",
                    "invalid type: sequence, expected a string"},
        PayloadCase{"case_flag_string",
                    R"({"rules": [{"name": "n", "pattern": "p", "case_insensitive": "true"}]})",
                    "invalid type: string \"true\", expected a boolean"},
        PayloadCase{"case_flag_null",
                    R"({"rules": [{"name": "n", "pattern": "p", "case_insensitive": null}]})",
                    "invalid type: null, expected a boolean"},
        PayloadCase{"case_flag_number",
                    R"({"rules": [{"name": "n", "pattern": "p", "case_insensitive": 1}]})",
                    "invalid type: integer `1`, expected a boolean"},
        PayloadCase{"priority_null",
                    R"({"rules": [{"name": "n", "pattern": "p", "priority": null}]})",
                    "invalid type: null, expected u32"},
        PayloadCase{"priority_string",
                    R"({"rules": [{"name": "n", "pattern": "p", "priority": "10"}]})",
                    "invalid type: string \"10\", expected u32"},
        PayloadCase{"priority_fraction",
                    R"({"rules": [{"name": "n", "pattern": "p", "priority": 10.0}]})",
                    "invalid type: floating point `10.0`, expected u32"},
        PayloadCase{"priority_exponent",
                    R"({"rules": [{"name": "n", "pattern": "p", "priority": 1e1}]})",
                    "invalid type: floating point `10.0`, expected u32"},
        PayloadCase{"priority_negative",
                    R"({"rules": [{"name": "n", "pattern": "p", "priority": -1}]})",
                    "invalid value: integer `-1`, expected u32"},
        PayloadCase{"priority_too_large",
                    R"({"rules": [{"name": "n", "pattern": "p", "priority": 4294967296}]})",
                    "invalid value: integer `4294967296`, expected u32"},
        PayloadCase{"rule_array_empty", R"({"rules": [[]]})",
                    "invalid length 0, expected struct Rule with 5 elements"},
        PayloadCase{"rule_array_one", R"({"rules": [["n"]]})",
                    "invalid length 1, expected struct Rule with 5 elements"},
        PayloadCase{"rule_array_one_wrong_kind", R"({"rules": [[1]]})",
                    "invalid type: integer `1`, expected a string"},
        PayloadCase{"rule_array_six", R"({"rules": [["n", "p", "r", true, 1, "x"]]})",
                    "invalid length 6, expected fewer elements in array"},
        // Too long, but a bad element among the first five is reported instead.
        PayloadCase{"rule_array_six_bad_priority", R"({"rules": [["n", "p", "r", true, -2, 0]]})",
                    "invalid value: integer `-2`, expected u32"},
        PayloadCase{"rule_array_null_replacement", R"({"rules": [["n", "p", null]]})",
                    "invalid type: null, expected a string"},
        PayloadCase{"rule_array_bad_flag", R"({"rules": [["n", "p", "r", "yes"]]})",
                    "invalid type: string \"yes\", expected a boolean"},
        PayloadCase{"rule_array_bad_pattern", R"({"rules": [["n", false]]})",
                    "invalid type: boolean `false`, expected a string"}),
    [](const auto& info) { return std::string(info.param.label); });

// Which failure wins when there are several.
INSTANTIATE_TEST_SUITE_P(
    FailureOrder, RulesPayloadReader,
    ::testing::Values(
        // Members are judged in ascending key order: case_insensitive sorts before name.
        PayloadCase{"case_flag_before_name",
                    R"({"rules": [{"name": 1, "pattern": 2, "case_insensitive": 3}]})",
                    "invalid type: integer `3`, expected a boolean"},
        PayloadCase{"name_before_pattern", R"({"rules": [{"pattern": 2, "name": 1}]})",
                    "invalid type: integer `1`, expected a string"},
        PayloadCase{
            "priority_before_replacement",
            R"({"rules": [{"replacement": 1, "priority": -1, "name": "n", "pattern": "p"}]})",
            "invalid value: integer `-1`, expected u32"},
        // A wrong member is reported before a missing one.
        PayloadCase{"wrong_member_before_missing_name", R"({"rules": [{"replacement": false}]})",
                    "invalid type: boolean `false`, expected a string"},
        PayloadCase{"missing_name_before_missing_pattern", R"({"rules": [{"replacement": "r"}]})",
                    "missing field `name`"},
        // Skipped members are never looked at, whatever they hold.
        PayloadCase{"unknown_member_not_judged",
                    R"({"rules": [{"Priority": -1, "name": "n", "pattern": "p"}, 5]})",
                    "invalid type: integer `5`, expected struct Rule"},
        // The first failing element of the list wins.
        PayloadCase{"first_bad_element", R"({"rules": [["a", "b"], {"name": "c"}, 7]})",
                    "missing field `pattern`"},
        // A repeated key keeps its last value, so an early bad value is never seen.
        PayloadCase{"duplicate_key_last_wins",
                    R"({"rules": [{"name": 1, "pattern": "p", "name": "n", "priority": "x"}]})",
                    "invalid type: string \"x\", expected u32"}),
    [](const auto& info) { return std::string(info.param.label); });

// A payload is accepted as an object with a "rules" key, or as an array holding one rule list. A
// rule is accepted as an object or as an array of two to five elements, and omitted trailing
// elements take their defaults. The cases show that extra keys are ignored, an empty replacement
// stays empty, and the list order and repeated names such as "a" are kept.
INSTANTIATE_TEST_SUITE_P(
    Accepted, RulesPayloadReader,
    ::testing::Values(
        PayloadCase{"empty_rules", R"({"rules": []})", "", {}},
        PayloadCase{"empty_list_in_array", "[[]]", "", {}},
        PayloadCase{
            "extra_payload_keys", R"({"extra": null, "rules": [], "zzz": [1, {}]})", "", {}},
        PayloadCase{"object_defaults",
                    R"({"rules": [{"name": "n", "pattern": "p"}]})",
                    "",
                    {make_rule("n", "p")}},
        PayloadCase{"array_defaults", R"({"rules": [["n", "p"]]})", "", {make_rule("n", "p")}},
        PayloadCase{"object_full",
                    R"j({"rules": [{"priority": 4294967295, "case_insensitive": true,
                        "replacement": "<X:$1>", "pattern": "(a)", "name": "full"}]})j",
                    "",
                    {make_rule("full", "(a)", "<X:$1>", true, 4294967295u)}},
        PayloadCase{"array_three", R"([[["n", "p", "r"]]])", "", {make_rule("n", "p", "r")}},
        PayloadCase{
            "array_four", R"([[["n", "p", "r", true]]])", "", {make_rule("n", "p", "r", true)}},
        PayloadCase{"array_five",
                    R"([[["n", "p", "r", false, 7]]])",
                    "",
                    {make_rule("n", "p", "r", false, 7)}},
        PayloadCase{"empty_replacement_kept",
                    R"({"rules": [{"name": "n", "pattern": "p", "replacement": ""}]})",
                    "",
                    {make_rule("n", "p", "")}},
        PayloadCase{"empty_texts_and_zero_priority",
                    R"({"rules": [{"name": "", "pattern": "", "priority": 0}]})",
                    "",
                    {make_rule("", "")}},
        PayloadCase{"unknown_keys_skipped",
                    R"({"rules": [{"Name": 1, "id": null, "name": "n", "pattern": "p",
                        "flags": {"x": [1]}}]})",
                    "",
                    {make_rule("n", "p")}},
        PayloadCase{"mixed_forms_in_order",
                    R"({"rules": [["a", "1"], {"name": "b", "pattern": "2", "priority": 3},
                                  ["c", "3", "$1", true], {"pattern": "4", "name": "a"}]})",
                    "",
                    {make_rule("a", "1"), make_rule("b", "2", "<SECRET>", false, 3),
                     make_rule("c", "3", "$1", true), make_rule("a", "4")}},
        PayloadCase{"non_ascii_kept",
                    R"({"rules": [["caf\u00e9", "\\d+", "\u2022"]]})",
                    "",
                    {make_rule("caf\xC3\xA9", "\\d+", "\xE2\x80\xA2")}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(RuleReader, SingleRuleAndList) {
  // read_rule rejects a float with the Rule message but accepts the two-element array form.
  // read_rule_list wants a bare array: a payload object, or a string that merely looks like an
  // array, is rejected. An empty array yields an empty list.
  EXPECT_EQ(read_rule(Json::parse("1.5")).error(),
            "invalid type: floating point `1.5`, expected struct Rule");
  EXPECT_EQ(read_rule(Json::parse(R"(["n", "p"])")).value(), make_rule("n", "p"));
  EXPECT_EQ(read_rule_list(Json::parse(R"({"rules": []})")).error(),
            "invalid type: map, expected a sequence");
  EXPECT_EQ(read_rule_list(Json::parse(R"("[]")")).error(),
            "invalid type: string \"[]\", expected a sequence");
  EXPECT_TRUE(read_rule_list(Json::parse("[]")).value().empty());
}

}  // namespace
}  // namespace hg::engine
