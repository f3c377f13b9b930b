/*
 * Finds the user's data folder from HOME, or else from the password entry for the real user ID,
 * and appends the platform's data subfolder.
 */
#include "base/user_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace hg {
namespace {

std::optional<std::filesystem::path> home_dir() {
  // An empty HOME counts as unset.
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    return std::filesystem::path(pw->pw_dir);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> user_data_dir() {
#ifdef __APPLE__
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / "Library" / "Application Support";
#else
  // A relative XDG_DATA_HOME is ignored, as the XDG base-directory rules require, and the
  // home-based default is used.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    return std::filesystem::path(xdg);
  }
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
#endif
}

}  // namespace hg
