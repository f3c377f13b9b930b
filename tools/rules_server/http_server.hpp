#pragma once
// A small HTTP/1.1 server for tests and local trials: one thread per connection, one request
// per connection ("Connection: close").
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace hg::rules_server {

struct Request {
  std::string method;
  std::string target;                          // path and query as sent
  std::map<std::string, std::string> headers;  // names lower-cased; first value kept
  std::string body;
};

struct Response {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Misbehaviour for tests: wait before answering; or announce and stream `filler_bytes`
  // extra bytes after the body.
  std::chrono::milliseconds delay{0};
  std::uint64_t filler_bytes = 0;
};

class HttpServer {
 public:
  using Handler = std::function<Response(const Request&)>;

  // Listens on host:port (port 0 picks a free one).
  HttpServer(Handler handler, const std::string& host = "127.0.0.1", std::uint16_t port = 0);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base_url() const;
  void stop();

 private:
  void accept_loop();
  void serve(int fd);

  Handler handler_;
  std::string host_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
};

}  // namespace hg::rules_server
