#pragma once
// Internal to the window: the page's own scheme, which serves the embedded assets and the
// one-time addresses of dropped files.
#include <webkit2/webkit2.h>

#include "platform/app_window.hpp"

namespace hg::platform {

inline constexpr const char* kScheme = "hushgrain";
inline constexpr const char* kOrigin = "hushgrain://localhost";

// Serves kScheme in `context` from `impl`'s assets and drops, as a secure, CORS-enabled scheme.
void register_asset_scheme(WebKitWebContext* context, AppWindow::Impl* impl);

}  // namespace hg::platform
