/*
 * Tests PluginHost, which routes plugin:NAME|COMMAND calls through a permission check to the
 * handlers of registered plugins and reaches the desktop through a Desktop interface. A
 * FakeDesktop records opened addresses and delivered events, and the Plugins fixture turns each
 * answer into one comparable string.
 */
#include "platform/plugins.hpp"

#include <gtest/gtest.h>

namespace hg::platform {
namespace {

using nlohmann::json;

// Stands in for the desktop: records every address and event it is given, and fails open_uri with
// open_failure when that is not empty.
class FakeDesktop : public Desktop {
 public:
  Status open_uri(const std::string& uri) override {
    opened.push_back(uri);
    if (!open_failure.empty()) return make_error(open_failure);
    return ok_status();
  }
  void deliver(const std::string& event, const json& payload) override {
    delivered.emplace_back(event, payload);
  }
  std::vector<std::string> opened;
  std::string open_failure;  // what open_uri fails with, when set
  std::vector<std::pair<std::string, json>> delivered;
};

class Plugins : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"opener", "shell", "dialog", "fs"}) host.register_plugin(p);
  }
  // The default caller is the one every granted call in these tests uses; a false third field or
  // another window's labels are refused.
  std::string call(const std::string& key, const json& args = json::object(),
                   context::Caller caller = {"main", "main", true}) {
    auto r = host.invoke(key, args, caller);
    // A success becomes its dumped JSON and a failure its text after error:, so both compare as
    // plain strings.
    return r.ok() ? r.value().dump() : "error: " + r.error();
  }
  context::AppContext ctx = context::build_app_context();
  FakeDesktop desktop;
  // Declared after ctx and desktop, so both exist when the host is built from them.
  PluginHost host{ctx, desktop};
};

TEST_F(Plugins, PermissionChecksComeFirst) {
  EXPECT_EQ(call("plugin:window|set_size", {{"width", 1}}),
            "error: Command plugin:window|set_size not allowed by ACL");
  EXPECT_EQ(call("plugin:nope|x"), "error: Command plugin:nope|x not allowed by ACL");
  // A page from elsewhere, or another window, is granted nothing.
  EXPECT_EQ(call("plugin:app|name", json::object(), {"main", "main", false}),
            "error: Command plugin:app|name not allowed by ACL");
  EXPECT_EQ(call("plugin:app|name", json::object(), {"other", "other", true}),
            "error: Command plugin:app|name not allowed by ACL");
}

TEST_F(Plugins, AppAnswersFromTheContext) {
  EXPECT_EQ(call("plugin:app|name"), R"("hushgrain-client")");
  EXPECT_EQ(call("plugin:app|version"), R"("0.1.0")");
  EXPECT_EQ(call("plugin:app|identifier"), R"("com.hushgrain.client")");
  EXPECT_EQ(call("plugin:app|hearth_version"), R"("0.1.0")");
}

TEST_F(Plugins, GrantedButUnsupportedCommandsSaySo) {
  // Each key passes the permission check but has no handler on this platform.
  for (const char* key : {"plugin:dialog|open", "plugin:fs|read_file", "plugin:window|title",
                          "plugin:shell|spawn", "plugin:app|bundle_type"}) {
    EXPECT_EQ(call(key),
              "error: Command " + std::string(key) + " is not supported on this platform")
        << key;
  }
}

TEST_F(Plugins, EventListenEmitUnlisten) {
  const std::string first = call("plugin:event|listen", {{"event", "stream:line"}, {"handler", 7}});
  const std::string second =
      call("plugin:event|listen", {{"event", "stream:line"}, {"handler", 8}});
  ASSERT_NE(first, second);
  EXPECT_EQ(host.listeners_for("stream:line").size(), 2u);
  // One emit gives one delivery to the desktop, even with two listeners, and answers null.
  EXPECT_EQ(call("plugin:event|emit", {{"event", "stream:line"}, {"payload", {{"x", 1}}}}), "null");
  ASSERT_EQ(desktop.delivered.size(), 1u);
  EXPECT_EQ(desktop.delivered[0].second.dump(), R"({"x":1})");
  // The listen answer is the listener id dumped as a number, so stoll turns it back into one for
  // unlisten.
  EXPECT_EQ(
      call("plugin:event|unlisten", {{"event", "stream:line"}, {"eventId", std::stoll(first)}}),
      "null");
  const auto left = host.listeners_for("stream:line");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].second.handler, 8);
  EXPECT_EQ(call("plugin:event|listen", {{"handler", 1}}),
            "error: invalid args `event` for command `plugin:event|listen`: command "
            "plugin:event|listen missing required key event");
}

TEST_F(Plugins, OpenerStaysWithinItsScope) {
  // The https and mailto addresses are opened; the file address is refused before the desktop sees
  // it, as the opened list shows.
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://example.com/x"}}), "null");
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "mailto:a@b.c"}}), "null");
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}),
            "error: Not allowed to open url file:///etc/passwd");
  EXPECT_EQ(desktop.opened, (std::vector<std::string>{"https://example.com/x", "mailto:a@b.c"}));
}

// A handled command's failure reaches the page as it is, whatever its text; only a command the
// plugin does not have is "not supported".
TEST_F(Plugins, AFailureIsNeverTakenForAnUnsupportedCommand) {
  for (const char* failure : {"unsupported", "Operation not supported"}) {
    desktop.open_failure = failure;
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://example.com/x"}}),
              "error: " + std::string(failure));
  }
}

}  // namespace
}  // namespace hg::platform
