/*
 * Enters the application: test builds turn on automation for an "--automation" argument, then run
 * it.
 */
#include <string_view>

#include "lib.hpp"

int main(int argc, char** argv) {
#ifdef HG_AUTOMATION
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") hg::enable_automation();
  }
#else
  (void)argc;
  (void)argv;
#endif
  return hg::run();
}
