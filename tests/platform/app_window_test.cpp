#include "platform/app_window.hpp"

#include <gtest/gtest.h>

namespace hg::platform {
namespace {

TEST(AppWindow, TheWindowNeverLeavesTheApplicationsPage) {
  const std::pair<const char*, bool> cases[] = {
      {"hushgrain://localhost/index.html", true},
      {"hushgrain://localhost/index.html#/streams", true},
      {"blob:hushgrain://localhost/1b4e28ba-2fa1-11d2-883f-0016d3cca427", true},
      {"about:blank", true},
      {"file:///home/me/notes.txt", false},  // a file dropped outside the drop area
      {"https://example.org/", false},
      {"hushgrain://elsewhere/index.html", false},
      {"hushgrain://localhost", false},
      {"blob:https://example.org/x", false},
      {"", false},
  };
  for (const auto& [uri, stays] : cases) EXPECT_EQ(stays_in_app(uri), stays) << uri;
}

}  // namespace
}  // namespace hg::platform
