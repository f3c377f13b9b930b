/*
 * Answers the page's custom-scheme requests. serve percent-decodes the path, looks it up in the
 * drop store or the embedded assets, and replies with the bytes and a suffix-based content type,
 * or with a not-found error. register_on installs serve for the scheme and marks the scheme secure
 * and CORS-enabled.
 */
#include "platform/asset_scheme.hpp"

#include <libsoup/soup.h>

#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "platform/glib_calls.hpp"
#include "platform/glib_handles.hpp"

namespace hg::platform {
namespace {

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A '%' counts only with two hex digits after it: "%41" becomes 'A', while a trailing "%4" or
    // "%zz" is copied unchanged; "%2541" decodes once, to "%41".
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      // Two hex digits give 0 to 255, which always fits in one byte.
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Matched by suffix, case-sensitive: "a.HTML" or any other suffix is served as
// application/octet-stream.
const char* content_type_for(std::string_view key) {
  if (key.ends_with(".html")) return "text/html";
  if (key.ends_with(".js")) return "text/javascript";
  if (key.ends_with(".css")) return "text/css";
  if (key.ends_with(".svg")) return "image/svg+xml";
  if (key.ends_with(".png")) return "image/png";
  if (key.ends_with(".json")) return "application/json";
  return "application/octet-stream";
}

}  // namespace

void AssetScheme::serve(WebKitURISchemeRequest* request) {
  std::string key = percent_decode(webkit_uri_scheme_request_get_path(request));
  // An empty path or the root means the page's entry file.
  if (key.empty() || key == "/") key = "/index.html";
  glib::Bytes body;
  const char* type = "application/octet-stream";
  // A drop path is looked up only in the drop store, never among the assets; without a store it is
  // not found.
  if (DroppedFileStore::is_drop_path(key)) {
    if (auto file = drops_ ? drops_->take(key) : std::nullopt) {
      body.reset(glib::bytes_owning(std::move(file->bytes)));
    }
  } else if (auto bytes = assets_ ? assets_->get(key) : std::nullopt) {
    // g_bytes_new copies the bytes, so the response does not depend on how long the asset storage
    // lives.
    body.reset(g_bytes_new(bytes->data(), bytes->size()));
    type = content_type_for(key);
  }
  // A missing asset, a missing drop and an absent store all end here.
  if (!body) {
    glib::Error error(
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such asset: %s", key.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const gsize size = g_bytes_get_size(body.get());
  glib::Object<GInputStream> stream(g_memory_input_stream_new_from_bytes(body.get()));
  glib::Object<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void AssetScheme::register_on(WebKitWebContext* context) {
  // this goes in with no destroy notify, so the AssetScheme has to outlive every call WebKit can
  // make to serve.
  webkit_web_context_register_uri_scheme(context, kScheme,
                                         glib::member_callback<&AssetScheme::serve>, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace hg::platform
