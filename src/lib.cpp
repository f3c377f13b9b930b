#include "lib.hpp"

#include <cstdio>

namespace hg {

int run() {
  std::fputs("hushgrain-client: the desktop window is not part of this build yet\n", stderr);
  return 1;
}

}  // namespace hg
