#pragma once
// The fixed description of the application that the desktop shell needs before it opens
// anything: configuration with its one window, package record, default icon, the command
// grants and the embedded page. Every value is a constant of the build.
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "context/assets.hpp"

namespace hg::context {

struct WindowConfig {
  std::string label;  // "main"
  std::string url;    // "index.html", a path inside the embedded assets
  std::string title;
  int width = 0;
  int height = 0;
  bool drag_drop_enabled = true;  // the shell's own file-drop handling
};

struct DevServer {
  std::string scheme;  // "http"
  std::string host;
  int port = 0;
  std::string path;  // "/"
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  DevServer dev_url;
  std::string frontend_dist;  // "../dist"
  std::vector<WindowConfig> windows;
  std::optional<std::string> csp;  // none
  std::vector<std::string> bundle_icons;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;
  std::string build;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;  // the package build name
};

// An image in 8-bit RGBA, row by row, referenced from static data.
struct Icon {
  const std::uint8_t* rgba = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct GrantEntry {
  std::vector<std::string> windows;   // wildcard patterns for the calling window's label
  std::vector<std::string> webviews;  // wildcard patterns for the calling web view's label
  bool local = true;                  // the caller must show the embedded page
};

struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct GrantList {
  std::map<std::string, std::vector<GrantEntry>> allowed;  // command key -> entries
  std::map<std::string, std::vector<GrantEntry>> denied;
  std::map<std::string, Scope> global_scopes;  // plugin name -> scope
};

// Who is calling, as the shell knows it.
struct Caller {
  std::string window;
  std::string webview;
  bool local = false;  // the page came from the embedded assets
};

// The shell's authority over "plugin:" commands.
class Authority {
 public:
  Authority(std::vector<std::string> catalogue, GrantList grants)
      : catalogue_(std::move(catalogue)), grants_(std::move(grants)) {}

  // "Command KEY not allowed by ACL" unless a grant covers the caller (and no denial does).
  Status check(std::string_view key, const Caller& caller) const;
  const GrantList& grants() const { return grants_; }
  const std::vector<std::string>& catalogue() const { return catalogue_; }
  // The global scope of a plugin ("opener", "fs"), or nullptr.
  const Scope* global_scope(std::string_view plugin) const;

 private:
  std::vector<std::string> catalogue_;  // the permission sources the grants come from
  GrantList grants_;
};

// Wildcard match with "*" (any run) and "?" (one character).
bool wildcard_match(std::string_view pattern, std::string_view text);

struct AppContext {
  AppConfig config;
  std::shared_ptr<const EmbeddedAssets> assets;
  Icon default_window_icon;
  std::optional<Icon> app_icon;
  PackageInfo package;
  Authority authority;
};

// Parts of the build, exposed for the shell and for tests.
// "MAJOR.MINOR.PATCH[-PRE][+BUILD]" as semantic versioning defines it.
Result<SemVer> parse_semver(std::string_view text);
// "scheme://host[:port]path"; the port defaults by scheme (http 80, https 443).
Result<DevServer> parse_dev_url(std::string_view text);
// 32 x 32 RGBA, static data.
Icon default_window_icon();
// The permission sources the grants come from.
std::vector<std::string> permission_catalogue();
GrantList build_grant_list();

// Throws std::runtime_error when a fixed value does not parse; start-up reports it.
AppContext build_app_context();
// The body of the context-building thread.
AppContext context_thread_main();

}  // namespace hg::context
