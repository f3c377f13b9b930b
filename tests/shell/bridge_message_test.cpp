#include "shell/bridge_message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace hg::shell {
namespace {

std::string nested_args(std::size_t levels) {
  return R"({"cmd":"redact","args":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

TEST(BridgeMessage, ReadsCommandAndArguments) {
  auto m = parse_bridge_message(R"({"args":{"input":"a","n":[1,{"x":null}]},"cmd":"redact"})");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m.value().cmd, "redact");
  EXPECT_EQ(m.value().args.dump(), R"({"input":"a","n":[1,{"x":null}]})");

  auto bare = parse_bridge_message(R"({"cmd":"rule_info"})");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare.value().args.dump(), "{}");
}

TEST(BridgeMessage, Failures) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"not JSON", "{cmd", "invalid IPC message: key must be a string at line 1 column 2"},
      {"trailing text", R"({"cmd":"redact"} x)",
       "invalid IPC message: trailing characters at line 1 column 18"},
      {"not an object", R"(["redact"])", "invalid IPC message"},
      {"no command", R"({"args":{}})", "invalid IPC message"},
      {"command not a string", R"({"cmd":7})", "invalid IPC message"},
      // The message's object and 126 levels of arguments are the most there may be.
      {"one level too deep", nested_args(127),
       "invalid IPC message: recursion limit exceeded at line 1 column 150"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = parse_bridge_message(c.text);
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error(), c.error);
  }
  EXPECT_TRUE(parse_bridge_message(nested_args(126)).ok());
}

// The web view's UTF-8 copy of a page string ends where a lone surrogate stood; the answer
// points at that place instead of calling the message unfinished.
TEST(BridgeMessage, LoneSurrogateNamesItsPlace) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"cmd":"rule_info","args":{"x":"a)", "line 1 column 34"},
      {"", "line 1 column 1"},
      {"{\"cmd\":\n\"x\", \"a\":\"\xc3\xa9", "line 2 column 13"},  // columns count bytes
  };
  for (const auto& [before, place] : cases)
    EXPECT_EQ(lone_surrogate_error(before), "invalid IPC message: lone surrogate at " + place)
        << before;
}

// Arguments nested 200,000 levels once took the application down: a recursive copy of the
// value ran out of stack. Now the text is refused before any value is built.
TEST(BridgeMessage, DeeplyNestedArgumentsAreRefusedNotCopied) {
  auto m = parse_bridge_message(nested_args(200000));
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().rfind("invalid IPC message: recursion limit exceeded at line 1 column ", 0),
            0u)
      << m.error();
}

}  // namespace
}  // namespace hg::shell
