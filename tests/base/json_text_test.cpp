// The strict JSON reader's document parser: syntax messages with positions, number classes,
// string escapes, repeated keys and the nesting limit.
#include "base/json_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace hg::json {
namespace {

using Json = nlohmann::json;

struct MessageCase {
  std::string text;
  std::string message;
};

TEST(ParseDocument, SyntaxFailuresCarryTheirPosition) {
  const std::vector<MessageCase> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\n", "EOF while parsing a value at line 2 column 0"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"[,1]", "expected value at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1, \n ]", "trailing comma at line 2 column 2"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}x", "trailing characters at line 1 column 3"},
      {"{} // note", "trailing characters at line 1 column 4"},
      {"/* c */ 1", "expected value at line 1 column 1"},
      // A byte-order mark is not whitespace.
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 3"},
      {"[\"a\nb\"]",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 "
       "column 0"},
      {std::string("\"a\0\"", 4),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xC3(\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"[1.5.3]", "expected `,` or `]` at line 1 column 5"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1.8e308]", "number out of range at line 1 column 9"},
      {"{\n  \"a\": [1,\n    2,,\n  ]}", "expected value at line 3 column 7"},
  };
  // Every case runs even after one fails, and SCOPED_TRACE tags any failure with the input text
  // that caused it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = parse_document(c.text);
    // The streamed dump is only evaluated when the assertion fails, which means the parse
    // succeeded, so value() is present at that point.
    ASSERT_FALSE(result.ok()) << result.value().dump();
    // Messages are compared character for character, so rewording any parser message means
    // updating this table.
    EXPECT_EQ(result.error(), c.message);
  }
}

// Equality alone cannot catch a wrong number class, because nlohmann::json treats numbers of
// different classes as equal when their values agree. The type is therefore checked first.
TEST(ParseDocument, NumberClasses) {
  using Kind = Json::value_t;
  struct Case {
    std::string text;
    Kind kind;
    Json value;
  };
  // The expected class follows one rule. A non-negative integer that fits 64 bits unsigned is
  // number_unsigned, and a negative one that fits 64 bits signed is number_integer. Anything else,
  // including "-0", becomes number_float.
  const std::vector<Case> cases = {
      {"0", Kind::number_unsigned, Json(std::uint64_t{0})},
      {"100", Kind::number_unsigned, Json(std::uint64_t{100})},
      {"18446744073709551615", Kind::number_unsigned,
       Json(std::numeric_limits<std::uint64_t>::max())},
      {"-1", Kind::number_integer, Json(std::int64_t{-1})},
      {"-9223372036854775808", Kind::number_integer,
       Json(std::numeric_limits<std::int64_t>::min())},
      // Beyond both integer classes, and minus zero: floats.
      {"18446744073709551616", Kind::number_float, Json(18446744073709551616.0)},
      {"-9223372036854775809", Kind::number_float, Json(-9223372036854775809.0)},
      {"-0", Kind::number_float, Json(-0.0)},
      // A fraction or an exponent always makes a float.
      {"1.0", Kind::number_float, Json(1.0)},
      {"1e2", Kind::number_float, Json(100.0)},
      {"1E+2", Kind::number_float, Json(100.0)},
      {"-1.5e-3", Kind::number_float, Json(-1.5e-3)},
      {"0.1", Kind::number_float, Json(0.1)},
      // Correctly rounded: halfway between two doubles goes to the even one.
      {"9007199254740993.0", Kind::number_float, Json(9007199254740992.0)},
      {"2.2250738585072011e-308", Kind::number_float, Json(2.2250738585072011e-308)},
      {"5e-324", Kind::number_float, Json(5e-324)},
      // Too small for a double: zero, keeping the sign.
      {"1e-400", Kind::number_float, Json(0.0)},
      {"-1e-400", Kind::number_float, Json(-0.0)},
      {"0e999999999999999999999", Kind::number_float, Json(0.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = parse_document(c.text);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().type(), c.kind);
    EXPECT_EQ(result.value(), c.value);
    // The sign is checked separately because -0.0 == 0.0, so the equality above cannot tell them
    // apart.
    if (c.kind == Kind::number_float) {
      EXPECT_EQ(std::signbit(result.value().get<double>()), std::signbit(c.value.get<double>()));
    }
  }
}

TEST(ParseDocument, StringsAreUnescaped) {
  const std::vector<MessageCase> cases = {
      {R"("")", ""},
      {R"("a\"b\\c\/d")", "a\"b\\c/d"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\u0000")", std::string(1, '\0')},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"\"\xC3\xA9\xF0\x9F\x98\x80\x7F\"", "\xC3\xA9\xF0\x9F\x98\x80\x7F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = parse_document(c.text);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), Json(c.message));
  }
}

// The leading space and the trailing \r\n\t around the document are accepted. The later "b"
// replaces the earlier one whole, which turns a number into an object.
TEST(ParseDocument, ObjectsKeepTheLastOfARepeatedKey) {
  const auto result =
      parse_document(" {\"b\": 1, \"a\": [true, null], \"b\": {\"x\": \"y\"}}\r\n\t");
  ASSERT_TRUE(result.ok()) << result.error();
  // Object equality ignores key order, so the expected text can list the keys in any order.
  EXPECT_EQ(result.value(), Json::parse(R"({"a":[true,null],"b":{"x":"y"}})"));
}

// For example, nested_arrays(3) is "[[[]]]". The length is 2 × levels and the depth is levels.
std::string nested_arrays(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// Each opening bracket adds one level and 127 is the deepest accepted. The error column is that of
// the 128th opening bracket.
TEST(ParseDocument, NestingStopsAfter127Levels) {
  EXPECT_TRUE(parse_document(nested_arrays(127)).ok());
  EXPECT_EQ(parse_document(nested_arrays(128)).error(),
            "recursion limit exceeded at line 1 column 128");

  // Objects count the same as arrays.
  std::string objects;
  // Each "{\"a\":" is 5 characters and opens one level, so 127 of them take 635 characters and 127
  // levels.
  for (int i = 0; i < 127; ++i) objects += "{\"a\":";
  EXPECT_TRUE(parse_document(objects + "1" + std::string(127, '}')).ok());
  // The extra "{" is the 128th level and sits at column 635 + 1 = 636.
  EXPECT_EQ(parse_document(objects + "{}" + std::string(127, '}')).error(),
            "recursion limit exceeded at line 1 column 636");

  // The pack object itself is one level, so its "normalizers" hold at most 126 more.
  const std::string prefix = R"({"version":"1","rules":[],"signature":"s","normalizers":)";
  // The 126 arrays sit inside the top-level object, so the deepest reaches 1 + 126 = 127 levels.
  EXPECT_TRUE(parse_document(prefix + nested_arrays(126) + "}").ok());
  // The 127th bracket after the prefix is the 128th level, which puts the error column at
  // prefix.size() + 127.
  EXPECT_EQ(parse_document(prefix + nested_arrays(127) + "}").error(),
            "recursion limit exceeded at line 1 column " + std::to_string(prefix.size() + 127));
}

}  // namespace
}  // namespace hg::json
