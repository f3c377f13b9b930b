#pragma once

namespace hg {

// Runs the application; returns the process exit status.
int run();

}  // namespace hg
