/*
 * Builds the fixed application context from build constants: a configuration with one 800 by 600
 * window, the package record, the embedded assets, the default icon and the command authority. The
 * version and the development address go through the strict parsers here, and expect() turns any
 * parse failure into a std::runtime_error that names the value, so build_app_context throws
 * instead of answering a Result.
 */
#include "context/context.hpp"

#include <charconv>
#include <stdexcept>
#include <utility>

#include "context/assets.hpp"

namespace hg::context {

namespace {

constexpr std::string_view kProductName = "hushgrain-client";
constexpr std::string_view kVersion = "0.1.0";
constexpr std::string_view kIdentifier = "com.hushgrain.client";
constexpr std::string_view kDevUrl = "http://127.0.0.1:1420/";
constexpr std::string_view kFrontendDist = "../dist";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A decimal without a leading zero (other than "0" itself) that fits in 64 bits.
bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  // The digit loop has already rejected every non-digit, so from_chars only has to catch values
  // above 2^64-1, which it reports as an error.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Dot-separated non-empty identifiers of [0-9A-Za-z-]; numeric ones in a pre-release carry no
// leading zero.
bool valid_identifiers(std::string_view text, bool numeric_rule) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    // When no dot remains, npos as the length takes the rest of the text.
    std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty()) return false;
    bool numeric = true;
    for (char c : part) {
      if (!is_ident_char(c)) return false;
      numeric = numeric && is_digit(c);
    }
    // Only pre-release identifiers forbid leading zeros, so "1.0.0-01" fails while "1.0.0+01"
    // passes.
    if (numeric_rule && numeric && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Unwraps a fixed value; on failure it throws with the value's role as prefix, e.g. "package
// version: invalid semantic version ...".
template <class T>
T expect(Result<T> result, std::string_view what) {
  if (!result) throw std::runtime_error(std::string(what) + ": " + result.error());
  return std::move(result).value();
}

AppConfig build_config() {
  AppConfig config;
  config.product_name = kProductName;
  config.version = kVersion;
  config.identifier = kIdentifier;
  WindowConfig window;
  window.label = "main";
  window.url = "index.html";
  window.title = kProductName;
  window.width = 800;
  window.height = 600;
  // Off so that a dropped file reaches the page's own drop area.
  window.drag_drop_enabled = false;
  config.windows.push_back(std::move(window));
  config.dev_url = expect(parse_dev_url(kDevUrl), "development address");
  config.frontend_dist = kFrontendDist;
  config.csp = std::nullopt;
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};
  return config;
}

PackageInfo build_package() {
  PackageInfo package;
  package.name = kProductName;
  package.version = expect(parse_semver(kVersion), "package version");
  package.authors = "you";
  package.description = "Redacts secrets and personal data from text before it is shared";
  package.crate_name = kProductName;
  return package;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  auto fail = [&] { return make_error("invalid semantic version \"" + std::string(text) + "\""); };
  SemVer version;
  std::string_view rest = text;
  // Build metadata is cut off first, at the first '+', so a hyphen inside it is not taken for a
  // pre-release: "1.0.0-rc.1+b-2" gives build "b-2", then pre "rc.1".
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    std::string_view build = rest.substr(plus + 1);
    if (!valid_identifiers(build, false)) return fail();
    version.build = build;
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    std::string_view pre = rest.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return fail();
    version.pre = pre;
    rest = rest.substr(0, dash);
  }
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = rest.find('.');
    bool last = i == 2;
    if (last != (dot == std::string_view::npos)) return fail();
    if (!parse_number(rest.substr(0, dot), *fields[i])) return fail();
    if (!last) rest = rest.substr(dot + 1);
  }
  return version;
}

Result<DevServer> parse_dev_url(std::string_view text) {
  auto fail = [&] { return make_error("invalid address \"" + std::string(text) + "\""); };
  DevServer server;
  std::size_t sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return fail();
  server.scheme = text.substr(0, sep);
  for (char c : server.scheme) {
    if (!(is_ident_char(c) || c == '+' || c == '.')) return fail();
  }
  std::string_view rest = text.substr(sep + 3);
  std::size_t path_start = rest.find('/');
  // Without a '/', the authority is everything after "://" and the path becomes "/".
  std::string_view authority = rest.substr(0, path_start);
  server.path = path_start == std::string_view::npos ? "/" : std::string(rest.substr(path_start));
  // The last colon separates the port; with no colon, substr(0, npos) keeps the whole authority as
  // the host.
  std::size_t colon = authority.rfind(':');
  std::string_view host = authority.substr(0, colon);
  if (host.empty()) return fail();
  for (char c : host) {
    if (!(is_ident_char(c) || c == '.')) return fail();
  }
  server.host = host;
  if (colon != std::string_view::npos) {
    std::uint64_t port = 0;
    if (!parse_number(authority.substr(colon + 1), port) || port > 65535) return fail();
    server.port = static_cast<int>(port);
  } else if (server.scheme == "http") {
    server.port = 80;
  } else if (server.scheme == "https") {
    server.port = 443;
  } else {
    return fail();
  }
  return server;
}

AppContext build_app_context() {
  AppConfig config = build_config();
  PackageInfo package = build_package();
  std::shared_ptr<const EmbeddedAssets> assets = embedded_assets();
  Authority authority(permission_catalogue(), build_grant_list());
  // The application icon is left empty; only the default window icon is set.
  return AppContext{std::move(config), std::move(assets),  default_window_icon(),
                    std::nullopt,      std::move(package), std::move(authority)};
}

// Any std::runtime_error from build_app_context leaves this thread body unchanged.
AppContext context_thread_main() { return build_app_context(); }

}  // namespace hg::context
