/*
 * Performs blocking GET requests through one reused libcurl easy handle and turns response bytes
 * into text. HttpClient::get resets the handle and the Impl state, sets the options, and runs
 * curl_easy_perform. That call drives the two static callbacks, which fill Impl::response:
 * on_header keeps the first ETag and Content-Type of the final response, and on_body appends body
 * bytes up to the limit. get reuses one handle and one Impl, so calls on the same client must not
 * overlap. decode_body then reads the stored Content-Type charset and converts the body to UTF-8
 * through ICU, falling back to UTF-8 sanitizing.
 */
#include "sync/http.hpp"

#include <curl/curl.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <mutex>

#include "base/utf8.hpp"

namespace hg::sync {
namespace {

// curl_global_init has to run before any easy handle is made. The function-local once_flag makes
// repeated HttpClient construction, even from several threads, call it a single time.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Strips spaces and tabs at the front, and spaces, tabs, CR and LF at the back, because curl hands
// over header lines with their line ending. For example, two spaces, then "abc", then CR LF
// becomes "abc".
std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Rejects control bytes other than tab (below 0x20, plus 0x7F), so a caller's If-None-Match value
// cannot end the header line early. Bytes 0x80 and above pass.
bool valid_header_value(std::string_view v) {
  for (unsigned char c : v) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

// Per-request state that the curl callbacks reach through their userdata pointer. get clears
// response, too_large, both seen flags and error before each transfer.
struct HttpClient::Impl {
  CURL* curl = nullptr;
  HttpLimits limits;
  HttpResponse response;
  // Set by on_body when it refuses data, so get can tell a size abort apart from other write
  // failures.
  bool too_large = false;
  // The seen flags make the first occurrence of each header win within one response.
  bool seen_etag = false;
  bool seen_type = false;
  // curl writes its detailed message here. get clears the first byte, so an empty buffer means
  // curl left no detail.
  char error[CURL_ERROR_SIZE] = {};

  // Write callback. Returning fewer bytes than offered makes curl fail the transfer, and get then
  // reports the size error through too_large. Example with a limit of 16 777 216 bytes: a body
  // already holding 16 777 000 bytes that receives a 1 000-byte chunk reaches 16 778 000, which is
  // over the limit, so none of that chunk is kept.
  static size_t on_body(char* data, size_t size, size_t n, void* self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    const size_t len = size * n;
    if (self->response.body.size() + len > self->limits.max_body_bytes) {
      self->too_large = true;
      return 0;  // aborts the transfer
    }
    self->response.body.append(data, len);
    return len;
  }

  // Header callback, called once per line, including the status line and the blank line that ends
  // the headers. It always returns len, so a header never aborts the transfer. Lines without a
  // colon are ignored.
  static size_t on_header(char* data, size_t size, size_t n, void* self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    const size_t len = size * n;
    const std::string_view line(data, len);
    // Interim responses also start with a status line, so their headers are discarded too, and
    // only the final response's ETag reaches the caller.
    if (line.starts_with("HTTP/")) {  // a new response (after a redirect): start afresh
      self->response.etag.reset();
      self->response.content_type.reset();
      self->seen_etag = self->seen_type = false;
      return len;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return len;
    // Names are compared without regard to case by lower-casing them. The value keeps its case and
    // its inner whitespace.
    const std::string name = ascii_lower(trim_ows(line.substr(0, colon)));
    const std::string_view value = trim_ows(line.substr(colon + 1));
    if (name == "etag" && !self->seen_etag) {
      self->seen_etag = true;
      self->response.etag = std::string(value);
    } else if (name == "content-type" && !self->seen_type) {
      self->seen_type = true;
      self->response.content_type = std::string(value);
    }
    return len;
  }
};

// curl_easy_init may return null. That failure is not raised here; each later get reports it
// instead.
HttpClient::HttpClient(HttpLimits limits) : impl_(std::make_unique<Impl>()) {
  global_init();
  impl_->limits = limits;
  impl_->curl = curl_easy_init();
}

// The constructor always sets impl_, so only the curl handle needs a null check.
HttpClient::~HttpClient() {
  if (impl_->curl) curl_easy_cleanup(impl_->curl);
}

Result<HttpResponse> HttpClient::get(const std::string& url,
                                     const std::optional<std::string>& if_none_match) {
  CURL* c = impl_->curl;
  if (!c) return make_error("could not create the HTTP client");
  // The header value is checked before any per-request state is reset or any network work starts.
  if (if_none_match && !valid_header_value(*if_none_match)) {
    return make_error("builder error: invalid value for header if-none-match");
  }
  // Clears every per-request field, since the same Impl served the previous call.
  impl_->response = HttpResponse{};
  impl_->too_large = false;
  impl_->seen_etag = impl_->seen_type = false;
  impl_->error[0] = '\0';

  // curl_easy_reset drops all options from the previous call, including the callbacks and the
  // header list, but keeps live connections. This lets both requests of one sync reuse a
  // connection.
  curl_easy_reset(c);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  // Only http and https are allowed, both for the first URL and for every redirect target, with at
  // most 10 redirects.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Stops curl from using signals for its time-outs, which matters when the handle runs outside
  // the main thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Seconds are converted to milliseconds; a 20 s connect limit becomes 20000.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(impl_->limits.connect_timeout.count() * 1000));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(impl_->limits.total_timeout.count() * 1000));
  // Lets curl refuse early when the server announces a larger size. on_body applies the same limit
  // to the bytes actually received.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(impl_->limits.max_body_bytes));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, impl_->error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Impl::on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, impl_.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Impl::on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, impl_.get());

  // The list is built per call and freed right after the transfer. The option is then cleared, so
  // the handle never keeps a pointer to freed memory.
  struct curl_slist* headers = nullptr;
  if (if_none_match) {
    // "Name;" is curl's way to send a header with an empty value.
    const std::string line =
        if_none_match->empty() ? std::string("if-none-match;") : "if-none-match: " + *if_none_match;
    headers = curl_slist_append(headers, line.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  }
  const CURLcode rc = curl_easy_perform(c);
  curl_slist_free_all(headers);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);

  if (rc != CURLE_OK) {
    // Prefers curl's detailed buffer text. An empty buffer falls back to the generic text for the
    // code.
    const std::string detail = impl_->error[0] ? impl_->error : curl_easy_strerror(rc);
    // Both the callback abort and curl's own size check count as too large. The limit is shown in
    // whole MiB, rounded down: 16 << 20 bytes prints 16.
    if (impl_->too_large || rc == CURLE_FILESIZE_EXCEEDED) {
      return make_error("response body from " + url + " exceeds the limit of " +
                        std::to_string(impl_->limits.max_body_bytes >> 20) + " MiB");
    }
    if (rc == CURLE_OPERATION_TIMEDOUT) {
      return make_error("request to " + url + " timed out (" + detail + ")");
    }
    return make_error("error sending request for url (" + url + "): " + detail);
  }
  // status is a long, the type CURLINFO_RESPONSE_CODE writes.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &impl_->response.status);
  // Moving out leaves impl_->response moved-from. The next get assigns it afresh before use.
  return std::move(impl_->response);
}

// Returns string literals, so the views never dangle. A code that is not listed, such as 306 or
// 599, gives the default text.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "<unknown status code>";
  }
}

namespace {

// The charset parameter of a Content-Type value, lower-cased, quotes removed.
std::string charset_of(std::string_view content_type) {
  // Lower-cases the whole value first, so both the parameter name and its value compare without
  // regard to case. Each ';' starts a candidate parameter, and the first one named charset wins.
  // For example, text/plain; Charset="UTF-8" gives utf-8.
  const std::string lower = ascii_lower(content_type);
  size_t pos = 0;
  while ((pos = lower.find(';', pos)) != std::string::npos) {
    ++pos;
    std::string_view param = std::string_view(lower).substr(pos);
    param = param.substr(0, param.find(';'));
    while (!param.empty() && (param.front() == ' ' || param.front() == '\t'))
      param.remove_prefix(1);
    if (!param.starts_with("charset=")) continue;
    // 8 is the length of "charset=".
    std::string_view value = trim_ows(param.substr(8));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return {};
}

// An empty label means no charset was given. It is treated as UTF-8, like the listed aliases.
bool is_utf8_label(std::string_view label) {
  return label.empty() || label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8" ||
         label == "unicode11utf8" || label == "unicode20utf8" || label == "x-unicode20utf8";
}

}  // namespace

// An unknown label, a converter that will not open, or a failed conversion all fall back to
// reading the bytes as UTF-8 through sanitize_utf8.
std::string decode_body(const HttpResponse& response) {
  std::string label = response.content_type ? charset_of(*response.content_type) : std::string();
  if (is_utf8_label(label)) return sanitize_utf8(response.body);
  // The web's labels for Latin-1 and ASCII all mean windows-1252.
  if (label == "iso-8859-1" || label == "latin1" || label == "us-ascii" || label == "ascii" ||
      label == "iso_8859-1" || label == "l1" || label == "cp819" || label == "ibm819") {
    label = "windows-1252";
  }
  // ucnv_open resolves names through ICU's own alias table, so labels not listed above may still
  // open a converter.
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(label.c_str(), &status);
  if (U_FAILURE(status) || conv == nullptr) return sanitize_utf8(response.body);
  status = U_ZERO_ERROR;
  // Converts the whole body in one call. ICU's default callback substitutes undecodable bytes
  // instead of failing.
  icu::UnicodeString text(response.body.data(), static_cast<int32_t>(response.body.size()), conv,
                          status);
  // The converter is closed before the status check, so the failure path does not leak it.
  ucnv_close(conv);
  if (U_FAILURE(status)) return sanitize_utf8(response.body);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace hg::sync
