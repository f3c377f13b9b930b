/*
 * Tests the graphics setup helpers: first_render_node picks a render node from a device folder,
 * gdk_picks_x11 predicts GDK's backend from two environment values, and skip_gl_probes sets the
 * environment variables that the user has not set and returns their names.
 */
#include "platform/graphics.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/test_dir.hpp"

namespace hg::platform {
namespace {

namespace fs = std::filesystem;

class RenderNode : public testing_support::TestDir {
 protected:
  RenderNode() : TestDir("hg-dri") {}
  // Creates the file with one zero byte; only its name matters.
  void touch(const char* name) { std::ofstream(dir / name).put('\0'); }
};

TEST_F(RenderNode, LowestNumberedRenderNodeWins) {
  // Only renderD followed by nothing but digits counts, and the numbers are compared as numbers:
  // renderD129 beats renderD1280, which would sort first as text.
  for (const char* name :
       {"card0", "card1", "renderD129", "renderD128x", "renderD", "renderD130", "renderD1280"}) {
    touch(name);
  }
  EXPECT_EQ(first_render_node(dir), dir / "renderD129");
}

TEST_F(RenderNode, NoneWithoutRenderNodesOrFolder) {
  touch("card0");
  EXPECT_EQ(first_render_node(dir), std::nullopt);
  EXPECT_EQ(first_render_node(dir / "missing"), std::nullopt);
}

TEST(GdkPicksX11, FollowsGdkBackendThenWaylandDisplay) {
  struct Case {
    const char* backend;  // GDK_BACKEND, nullptr when unset
    const char* wayland;  // WAYLAND_DISPLAY, nullptr when unset
    bool x11;
  } cases[] = {
      {nullptr, nullptr, true},    {nullptr, "wayland-0", false},
      {"x11", "wayland-0", true},  {"x11,wayland", nullptr, true},
      {"wayland", nullptr, false}, {"wayland,x11", "wayland-0", false},
      {"*", nullptr, false},
  };
  for (const auto& c : cases) {
    // A set GDK_BACKEND decides by its first entry, with * giving false; when it is unset, a set
    // WAYLAND_DISPLAY gives false.
    EXPECT_EQ(gdk_picks_x11(c.backend, c.wayland), c.x11)
        << (c.backend ? c.backend : "-") << " " << (c.wayland ? c.wayland : "-");
  }
}

// The variables go only where the user set none, and the answer names exactly those.
TEST(SkipGlProbes, KeepsTheUsersOwnSettings) {
  const char* names[] = {"GDK_GL", "WEBKIT_DISABLE_DMABUF_RENDERER",
                         "WEBKIT_WEB_RENDER_DEVICE_FILE"};
  // Starts from a known environment; WEBKIT_DISABLE_DMABUF_RENDERER is then set as if by the user,
  // so it must keep its value and stay out of the answer.
  for (const char* name : names) unsetenv(name);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "0", 1);

  const auto set = skip_gl_probes();
  EXPECT_EQ(set, (std::vector<std::string>{"GDK_GL", "WEBKIT_WEB_RENDER_DEVICE_FILE"}));
  EXPECT_STREQ(std::getenv("GDK_GL"), "disable");
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "0");
  ASSERT_NE(std::getenv("WEBKIT_WEB_RENDER_DEVICE_FILE"), nullptr);
  EXPECT_TRUE(
      std::string(std::getenv("WEBKIT_WEB_RENDER_DEVICE_FILE")).starts_with("/dev/dri/renderD"));

  EXPECT_TRUE(skip_gl_probes().empty()) << "a second call finds them all set";
  for (const char* name : names) unsetenv(name);
}

}  // namespace
}  // namespace hg::platform
