/*
 * Checks the application context built by context_thread_main, covering configuration, the single
 * window, the package record, the default icon and the command authority with its grants and
 * scopes. ContextTest builds one AppContext per suite and deletes it afterwards, and its tests
 * reach it only through a const reference. The parsers for semantic versions and development URLs,
 * a hand-built Authority and wildcard_match are tested on their own.
 */
#include "context/context.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace hg::context {
namespace {

class ContextTest : public ::testing::Test {
 protected:
  // The context is built once and shared by every ContextTest test, so those tests must only read
  // it.
  static void SetUpTestSuite() { context_ = new AppContext(context_thread_main()); }
  static void TearDownTestSuite() {
    delete context_;
    context_ = nullptr;
  }
  static const AppContext& ctx() { return *context_; }

 private:
  static AppContext* context_;
};
AppContext* ContextTest::context_ = nullptr;

TEST_F(ContextTest, ConfigurationValues) {
  const AppConfig& c = ctx().config;
  EXPECT_EQ(c.product_name, "hushgrain-client");
  EXPECT_EQ(c.version, "0.1.0");
  EXPECT_EQ(c.identifier, "com.hushgrain.client");
  EXPECT_EQ(c.dev_url.scheme, "http");
  EXPECT_EQ(c.dev_url.port, 1420);
  EXPECT_EQ(c.dev_url.path, "/");
  EXPECT_FALSE(c.dev_url.host.empty());
  EXPECT_EQ(c.frontend_dist, "../dist");
  // There is no content security policy or application icon in this configuration; both are absent
  // rather than empty.
  EXPECT_FALSE(c.csp.has_value());
  EXPECT_EQ(c.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                      "icons/128x128@2x.png", "icons/icon.icns",
                                                      "icons/icon.ico"}));
  EXPECT_FALSE(ctx().app_icon.has_value());
}

TEST_F(ContextTest, ExactlyOneWindowShowingTheEmbeddedPage) {
  ASSERT_EQ(ctx().config.windows.size(), 1u);
  const WindowConfig& w = ctx().config.windows.front();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "hushgrain-client");
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  EXPECT_FALSE(w.drag_drop_enabled);
  // The window's page is served from the table under "/" + its path.
  ASSERT_NE(ctx().assets, nullptr);
  // The window's url "index.html" is looked up as "/index.html".
  EXPECT_TRUE(ctx().assets->get("/" + w.url).has_value());
}

TEST_F(ContextTest, PackageRecord) {
  const PackageInfo& p = ctx().package;
  EXPECT_EQ(p.name, "hushgrain-client");
  EXPECT_EQ(p.crate_name, "hushgrain-client");
  EXPECT_EQ(p.authors, "you");
  EXPECT_FALSE(p.description.empty());
  // The description must fit on one line.
  EXPECT_EQ(p.description.find('\n'), std::string::npos);
  EXPECT_EQ(p.version.major, 0u);
  EXPECT_EQ(p.version.minor, 1u);
  EXPECT_EQ(p.version.patch, 0u);
  EXPECT_TRUE(p.version.pre.empty());
  EXPECT_TRUE(p.version.build.empty());
}

TEST_F(ContextTest, DefaultWindowIconIsStatic32x32Rgba) {
  const Icon& icon = ctx().default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_NE(icon.rgba, nullptr);
  // Referenced, not copied: every build hands out the same pixels.
  EXPECT_EQ(icon.rgba, default_window_icon().rgba);
  // Pixels are stored row by row with 4 bytes each, and the alpha byte is the fourth. For (31, 31)
  // this gives (31 × 32 + 31) × 4 + 3 = 4,095, the last of the 4,096 bytes.
  auto alpha = [&](int x, int y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);      // transparent corner
  EXPECT_EQ(alpha(16, 16), 255);  // opaque middle
  // The last pixel is readable (4,096 bytes); it lies outside the shield.
  EXPECT_EQ(alpha(31, 31), 0);
}

TEST(SemVer, Parses) {
  // The pre-release part runs from the first '-' to the '+', so the later hyphens belong to it.
  // The build part is everything after the '+'.
  auto v = parse_semver("1.22.333-rc.1-x.0+build.07-a");
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(v.value().major, 1u);
  EXPECT_EQ(v.value().minor, 22u);
  EXPECT_EQ(v.value().patch, 333u);
  EXPECT_EQ(v.value().pre, "rc.1-x.0");
  EXPECT_EQ(v.value().build, "build.07-a");  // leading zeros are fine in build metadata
  // The largest unsigned 64-bit value is accepted as a component; one more is rejected below.
  EXPECT_TRUE(parse_semver("18446744073709551615.0.0").ok());
}

TEST(SemVer, RejectsMalformed) {
  // Rejected inputs include fewer or more than three components, leading zeros in numeric parts
  // and numeric pre-release identifiers, and empty identifiers. Also rejected are "_", surrounding
  // spaces, a sign, overflow and a non-ASCII character.
  for (const char* text : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "1.0.0-", "1.0.0+",
                           "1.0.0-01", "1.0.0-a..b", "1.0.0+a_b", "a.b.c", " 1.0.0", "1.0.0 ",
                           "-1.0.0", "1..0", "18446744073709551616.0.0", "1.0.0-α"}) {
    EXPECT_FALSE(parse_semver(text).ok()) << text;
  }
  // The error quotes the input text as given.
  EXPECT_EQ(parse_semver("1.0").error(), "invalid semantic version \"1.0\"");
}

TEST(DevUrl, ParsesAndRejects) {
  auto url = parse_dev_url("http://localhost:1420/");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url.value().scheme, "http");
  EXPECT_EQ(url.value().host, "localhost");
  EXPECT_EQ(url.value().port, 1420);
  EXPECT_EQ(url.value().path, "/");

  auto bare = parse_dev_url("https://dev.example");
  ASSERT_TRUE(bare.ok());
  // Without an explicit port, https gets 443, and a missing path becomes "/".
  EXPECT_EQ(bare.value().port, 443);
  EXPECT_EQ(bare.value().path, "/");

  for (const char* text :
       {"", "localhost:1420", "http://", "http://:1420/", "http://host:/", "http://host:99999/",
        "http://host:x/", "ftp://host/", "://host/", "http://ho st/"}) {
    EXPECT_FALSE(parse_dev_url(text).ok()) << text;
  }
}

// The grant list as the product defines it, written out independently of the source.
std::vector<std::string> expected_keys() {
  std::vector<std::string> keys;
  auto add = [&](const std::string& part, std::vector<std::string> commands) {
    // Each key has the form "plugin:<part>|<command>", for example "plugin:fs|exists".
    for (const auto& c : commands) keys.push_back("plugin:" + part + "|" + c);
  };
  add("app", {"bundle_type", "identifier", "name", "hearth_version", "version"});
  add("dialog", {"ask", "confirm", "message", "open", "save"});
  add("event", {"emit", "emit_to", "listen", "unlisten"});
  add("fs", {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
             "read_text_file_lines_next", "scope-app-index", "scope-app-recursive"});
  add("image", {"from_bytes", "from_path", "new", "rgba", "size"});
  add("menu", {"append",
               "create_default",
               "get",
               "insert",
               "is_checked",
               "is_enabled",
               "items",
               "new",
               "popup",
               "prepend",
               "remove",
               "remove_at",
               "set_accelerator",
               "set_as_app_menu",
               "set_as_help_menu_for_nsapp",
               "set_as_window_menu",
               "set_as_windows_menu_for_nsapp",
               "set_checked",
               "set_enabled",
               "set_icon",
               "set_text",
               "text"});
  add("opener", {"open_url", "reveal_item_in_dir"});
  add("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
               "resolve_directory"});
  add("resources", {"close"});
  add("shell", {"open", "spawn"});
  add("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
               "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
               "set_visible"});
  add("webview",
      {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
  add("window", {"available_monitors",
                 "current_monitor",
                 "cursor_position",
                 "get_all_windows",
                 "inner_position",
                 "inner_size",
                 "internal_toggle_maximize",
                 "is_always_on_top",
                 "is_closable",
                 "is_decorated",
                 "is_enabled",
                 "is_focused",
                 "is_fullscreen",
                 "is_maximizable",
                 "is_maximized",
                 "is_minimizable",
                 "is_minimized",
                 "is_resizable",
                 "is_visible",
                 "monitor_from_point",
                 "outer_position",
                 "outer_size",
                 "primary_monitor",
                 "scale_factor",
                 "theme",
                 "title"});
  // std::sort on std::string orders by bytes, the same order in which the grant list's keys are
  // compared against this list.
  std::sort(keys.begin(), keys.end());
  return keys;
}

// The keys must match expected_keys exactly, with nothing missing and nothing extra.
TEST_F(ContextTest, GrantListHoldsExactlyTheGrantedKeysInByteOrder) {
  const GrantList& grants = ctx().authority.grants();
  std::vector<std::string> keys;
  std::size_t entries = 0;
  for (const auto& [key, list] : grants.allowed) {
    keys.push_back(key);
    entries += list.size();
    // Only the two shell commands have two entries each, which makes 104 keys + 2 = 106 entries.
    std::size_t expected = (key == "plugin:shell|open" || key == "plugin:shell|spawn") ? 2 : 1;
    EXPECT_EQ(list.size(), expected) << key;
    for (const GrantEntry& e : list) {
      EXPECT_EQ(e.windows, std::vector<std::string>{"main"}) << key;
      EXPECT_TRUE(e.webviews.empty()) << key;
      EXPECT_TRUE(e.local) << key;
    }
  }
  EXPECT_EQ(keys, expected_keys());
  // 104 is the per-part total 5+5+4+9+5+22+2+8+1+2+11+4+26.
  EXPECT_EQ(keys.size(), 104u);
  EXPECT_EQ(entries, 106u);
  EXPECT_TRUE(grants.denied.empty());
}

TEST_F(ContextTest, CatalogueAndGlobalScopes) {
  // The catalogue is compared in its own order, not sorted.
  EXPECT_EQ(
      ctx().authority.catalogue(),
      (std::vector<std::string>{"core", "app", "event", "image", "menu", "path", "resources",
                                "tray", "webview", "window", "dialog", "fs", "opener", "shell"}));
  const Scope* opener = ctx().authority.global_scope("opener");
  ASSERT_NE(opener, nullptr);
  EXPECT_EQ(nlohmann::json(opener->allow),
            nlohmann::json::parse(
                R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])"));
  EXPECT_TRUE(opener->deny.empty());
  const Scope* fs = ctx().authority.global_scope("fs");
  ASSERT_NE(fs, nullptr);
  EXPECT_TRUE(fs->allow.empty());
  EXPECT_TRUE(fs->deny.empty());
  EXPECT_EQ(ctx().authority.global_scope("shell"), nullptr);
  // Only opener and fs have global scopes. fs has one even though both its lists are empty.
  EXPECT_EQ(ctx().authority.grants().global_scopes.size(), 2u);
}

TEST_F(ContextTest, AuthorityChecksCommandsAgainstTheGrants) {
  // A Caller is {window, webview, local}. Every granted entry names the window "main" and requires
  // a local page.
  const Caller main_page{"main", "main", true};
  struct Case {
    const char* key;
    Caller caller;
    bool allowed;
  } cases[] = {
      {"plugin:event|listen", main_page, true},
      {"plugin:event|unlisten", main_page, true},
      {"plugin:shell|open", main_page, true},
      {"plugin:app|hearth_version", main_page, true},
      {"plugin:window|set_size", main_page, false},
      {"plugin:window|close", main_page, false},
      {"plugin:fs|write_file", main_page, false},
      {"plugin:event|listen", {"main", "main", false}, false},  // an outside page
      {"plugin:event|listen", {"second", "second", true}, false},
      {"plugin:event|listen", {"mainx", "mainx", true}, false},
      {"plugin:event|listen", {"", "", true}, false},
      {"plugin:Event|listen", main_page, false},  // keys are exact
      {"plugin:", main_page, false},
  };
  for (const Case& c : cases) {
    Status status = ctx().authority.check(c.key, c.caller);
    EXPECT_EQ(status.ok(), c.allowed) << c.key << " from " << c.caller.window;
    // The message is only checked when the command was both expected and found to be denied, so an
    // unexpected allow is reported just once, above.
    if (!c.allowed && !status.ok()) {
      EXPECT_EQ(status.error(), std::string("Command ") + c.key + " not allowed by ACL");
    }
  }
}

// A hand-built grant list exercises the paths that the product's list does not reach.
TEST(Authority, WebviewPatternsDenialsAndNonLocalEntries) {
  GrantList grants;
  grants.allowed["plugin:a|x"] = {GrantEntry{{}, {"view-*"}, true}};
  grants.allowed["plugin:a|y"] = {GrantEntry{{"w?"}, {}, false}};
  grants.allowed["plugin:a|z"] = {GrantEntry{{"*"}, {}, true}};
  grants.denied["plugin:a|z"] = {GrantEntry{{"bad"}, {}, false}};
  Authority authority({}, grants);
  // An entry with no window patterns still matches through its webview pattern. The pattern is
  // applied to the caller's webview, not to its window.
  EXPECT_TRUE(authority.check("plugin:a|x", {"any", "view-1", true}).ok());
  EXPECT_FALSE(authority.check("plugin:a|x", {"view-1", "other", true}).ok());
  // An entry whose local flag is false accepts a caller that is not local. "w?" covers "w1" but
  // not "w12".
  EXPECT_TRUE(authority.check("plugin:a|y", {"w1", "", false}).ok());  // remote allowed here
  EXPECT_FALSE(authority.check("plugin:a|y", {"w12", "", false}).ok());
  EXPECT_TRUE(authority.check("plugin:a|z", {"good", "", true}).ok());
  // The denial wins over the "*" allow. It applies even though its entry's local flag is false and
  // the caller is local.
  Status denied = authority.check("plugin:a|z", {"bad", "", true});
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error(), "Command plugin:a|z not allowed by ACL");
  // The application's own commands have no manifest and pass unchecked.
  EXPECT_TRUE(authority.check("redact", {"other", "", false}).ok());
}

TEST(WildcardMatch, Table) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"main", "main", true},
      {"main", "mai", false},
      {"main", "mainx", false},
      {"main", "Main", false},
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "anything", true},
      {"m*", "main", true},
      {"*n", "main", true},
      {"m*n", "mn", true},
      {"m*n", "main", true},
      {"m*n", "mainx", false},
      {"?ain", "main", true},
      {"?ain", "ain", false},
      {"m??n", "main", true},
      {"m??n", "man", false},
      {"*a*a*", "banana", true},
      {"*a*a*a*a", "banana", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b", "a", false},
      {"**", "x", true},
      {"?", "\xC3\xA9", true},
      {"??", "\xC3\xA9", false},
      {"*?", "\xC3\xA9", true},
      {"win-*", "win-2", true},
      {"win-*", "wi", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.text), c.match) << c.pattern << " vs " << c.text;
  }
}

}  // namespace
}  // namespace hg::context
