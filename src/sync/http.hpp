#pragma once
// A small blocking HTTP client over libcurl for the rule-pack exchange. TLS certificate
// verification stays on; only http and https are spoken, also across redirects.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace hg::sync {

struct HttpLimits {
  std::chrono::seconds connect_timeout{20};
  std::chrono::seconds total_timeout{120};
  std::size_t max_body_bytes = 16u << 20;
};

struct HttpResponse {
  long status = 0;
  std::optional<std::string> etag;          // first "etag" header value, raw bytes
  std::optional<std::string> content_type;  // first "content-type" header value
  std::string body;                         // raw bytes
};

// One client per sync call; both requests go through it, sharing its connections.
class HttpClient {
 public:
  explicit HttpClient(HttpLimits limits = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // GET with an optional "if-none-match" header (sent even when empty). Errors are the
  // client's own texts (bad URL, connection, TLS, time-out, body too large).
  Result<HttpResponse> get(const std::string& url,
                           const std::optional<std::string>& if_none_match = std::nullopt);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Standard reason phrase, or "<unknown status code>".
std::string_view reason_phrase(long status);

// The body as text: decoded by the charset of the Content-Type (UTF-8 when none or unknown),
// malformed bytes as U+FFFD, a byte-order mark left in place.
std::string decode_body(const HttpResponse& response);

}  // namespace hg::sync
