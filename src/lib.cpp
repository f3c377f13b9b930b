/*
 * Keeps the automation flag that main may set and hands it to platform start-up, whose status run
 * returns.
 */
#include "lib.hpp"

#include "platform/startup.hpp"

namespace hg {
namespace {
bool g_automation = false;
}

void enable_automation() { g_automation = true; }

int run() {
  platform::StartupOptions options;
  options.automation = g_automation;
  return platform::start(options);
}

}  // namespace hg
