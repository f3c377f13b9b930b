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
  };
  for (const ScanCase& c : cases) {
    const auto scan = LiteralScan::build(c.literals);
    ASSERT_NE(scan, nullptr) << c.name;
    const auto got = scan->first(c.text, c.from);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, c.expected) << c.name;
  }
}

TEST(LiteralScan, RefusesAnEmptySet) {
  EXPECT_EQ(LiteralScan::build({}), nullptr);
  EXPECT_EQ(LiteralScan::build({{"", false}}), nullptr);
}

}  // namespace
}  // namespace hg::engine::detail
