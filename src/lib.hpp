#pragma once

namespace hg {

// Assembles the application, opens its window and runs until it ends; returns the exit status.
int run();

// Test builds only: lets WebKitWebDriver drive the window.
void enable_automation();

}  // namespace hg
