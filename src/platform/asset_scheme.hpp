#pragma once
// Internal to the window: the page's own scheme, which serves the embedded assets and the
// one-time addresses of dropped files.
#include <webkit2/webkit2.h>

#include <memory>

#include "context/assets.hpp"
#include "platform/file_drops.hpp"

namespace hg::platform {

inline constexpr const char* kScheme = "hushgrain";
inline constexpr const char* kOrigin = "hushgrain://localhost";

// Answers kScheme's requests from the embedded assets and, once the web view exists, its
// dropped files. Registered on one web context, which must not outlive it.
class AssetScheme {
 public:
  explicit AssetScheme(std::shared_ptr<const context::EmbeddedAssets> assets)
      : assets_(std::move(assets)) {}
  AssetScheme(const AssetScheme&) = delete;
  AssetScheme& operator=(const AssetScheme&) = delete;

  // Serves kScheme in `context` as a secure, CORS-enabled scheme.
  void register_on(WebKitWebContext* context);
  // Where dropped files are taken from; null while there is no web view (or none any more).
  void set_drops(FileDrops* drops) { drops_ = drops; }

 private:
  void serve(WebKitURISchemeRequest* request);

  std::shared_ptr<const context::EmbeddedAssets> assets_;
  FileDrops* drops_ = nullptr;
};

}  // namespace hg::platform
