#include "engine/literal_scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hg::engine::detail {
namespace {

struct ScanCase {
  const char* name;
  std::vector<LiteralScan::Literal> literals;
  std::string text;
  std::size_t from;
  std::size_t expected;  // npos: none
};

constexpr std::size_t kNone = std::string::npos;

TEST(LiteralScan, FindsTheLeftmostStartOfAnyLiteral) {
  const std::vector<ScanCase> cases = {
      {"one literal", {{"key", false}}, "a key and a key", 0, 2},
      {"from a later point", {{"key", false}}, "a key and a key", 3, 12},
      {"none after the point", {{"key", false}}, "a key", 3, kNone},
      {"from the end", {{"a", false}}, "aaa", 3, kNone},
      // "cd" ends first, but "abcdef" starts first.
      {"a longer literal that ends later", {{"abcdef", false}, {"cd", false}}, "xxabcdefyy", 0, 2},
      {"shared start", {{"http://", false}, {"https://", false}}, "see https://x", 0, 4},
      {"caseless", {{"token", true}}, "a ToKeN", 0, 2},
      {"case kept", {{"token", false}}, "a ToKeN token", 0, 8},
      {"non-ASCII bytes",
       {{"stra\xC3\x9F"
         "e",
         true}},
       "STRA\xC3\x9F"
       "E",
       0,
       0},
      // Found by fuzzing: the former matcher missed a literal that ends where a text of 17 to
      // 32 bytes ends, next to a caseless literal with bytes above 0x7F.
      {"at the end of a short text, beside a literal with bytes above 0x7F",
       {{"token", true},
        {"api", true},
        {"Auth\xE1\xE1\xE1\xE1\xE1\xE1\xE1", true},
        {"y\xE1\xE1\xE1\xE1\xE1", false}},
       std::string("\0\0\0\0 anl auth=1\nToken", 21),
       0,
       16},
      {"at the end of a short text, ASCII only",
       {{"TATok\n", false},
        {"aAhu", false},
        {"on\nha=uk", false},
        {"TA", false},
        {"ueeooo", false}},
       "T\xFAu=xih ahkxt\xB3xttTA",
       0,
       17},
      {"one byte from the end", {{"ab", false}, {"b", false}}, "xxxxxxxxxxxxxxxxxxxxb", 0, 20},
      {"in the wide steps, the narrow ones and the last bytes",
       {{"needle", true}, {"xy", false}},
       std::string(70, 'x') + "NEEDLE" + std::string(3, 'x'),
       0,
       70},
      {"past the wide steps", {{"needle", true}}, std::string(90, 'x') + "needle", 0, 90},
      {"a one-byte literal", {{"q", false}}, std::string(50, 'x') + "q", 3, 50},
  };
  for (const ScanCase& c : cases) {
    const auto scan = LiteralScan::build(c.literals);
    ASSERT_NE(scan, nullptr) << c.name;
    EXPECT_EQ(scan->first(c.text, c.from), c.expected) << c.name;
  }
}

TEST(LiteralScan, RefusesAnEmptySet) {
  EXPECT_EQ(LiteralScan::build({}), nullptr);
  EXPECT_EQ(LiteralScan::build({{"", false}}), nullptr);
}

}  // namespace
}  // namespace hg::engine::detail
