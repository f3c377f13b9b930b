/*
 * Serves HTTP on an IPv4 socket: the constructor binds and starts an acceptor thread, which polls
 * the listening socket and hands each accepted connection to its own thread running serve. serve
 * reads a single request, calls the handler, writes one response and closes the connection.
 * stopping_ is shared by all threads: the acceptor loop, response delays and filler streaming all
 * check it. stop must run before the object goes away, which the destructor ensures, because the
 * connection threads capture this.
 */
#include "rules_server/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "base/utf8.hpp"

namespace hg::rules_server {
namespace {

// Loops because send may write only part of the buffer; MSG_NOSIGNAL turns a write to a closed
// peer into an error return instead of SIGPIPE, and any error or zero write gives false.
bool send_all(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    const ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads one request; false on a malformed or closed connection.
bool read_request(int fd, Request& req) {
  std::string data;
  char buf[4096];
  std::size_t header_end;
  // Keeps reading until the blank line that ends the headers; more than 1 MiB buffered without one
  // counts as malformed.
  while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > (1u << 20)) return false;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
  }
  const std::string head = data.substr(0, header_end);
  std::size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const std::size_t sp1 = request_line.find(' ');
  const std::size_t sp2 = request_line.find(' ', sp1 + 1);
  if (sp1 == std::string::npos || sp2 == std::string::npos) return false;
  req.method = request_line.substr(0, sp1);
  req.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  // Header lines begin after the request line; with no CRLF in the head there are no headers at
  // all.
  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    const std::string line = head.substr(pos, end - pos);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      const auto first = value.find_first_not_of(" \t");
      value = first == std::string::npos ? "" : value.substr(first);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
      // map::emplace leaves an existing key untouched, so a repeated header keeps its first value.
      req.headers.emplace(ascii_lower(line.substr(0, colon)), value);
    }
    pos = end + 2;
  }
  // Bytes already read past the blank line are the start of the body; more is read only up to
  // content-length, and a request without that header has just these bytes.
  req.body = data.substr(header_end + 4);
  std::size_t length = 0;
  if (auto it = req.headers.find("content-length"); it != req.headers.end()) {
    length = std::stoul(it->second);
  }
  while (req.body.size() < length) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    req.body.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

HttpServer::HttpServer(Handler handler, const std::string& host, std::uint16_t port)
    : handler_(std::move(handler)), host_(host) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    ::close(listen_fd_);
    throw std::runtime_error("bad listen address " + host);
  }
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
  }
  // With port 0 the kernel picks the port, so the bound address is read back to learn it.
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, after port_ is known and every failure path has closed the socket and thrown.
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() { stop(); }

std::string HttpServer::base_url() const { return "http://" + host_ + ":" + std::to_string(port_); }

void HttpServer::stop() {
  // exchange makes stop idempotent, so an explicit call followed by the destructor does the work
  // once.
  if (stopping_.exchange(true)) return;
  ::shutdown(listen_fd_, SHUT_RDWR);
  // The acceptor wakes within its 100 ms poll timeout, sees stopping_ and exits; it is joined
  // before the socket is closed so accept4 never runs on a closed descriptor.
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> conns;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once the acceptor is joined no thread is added, so the swap takes all of them; joining
    // happens outside the lock.
    conns.swap(connections_);
  }
  for (auto& t : conns) t.join();
}

void HttpServer::accept_loop() {
  while (!stopping_.load()) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The timeout, not the socket, is what lets the loop notice stopping_.
    if (::poll(&p, 1, 100) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpServer::serve(int fd) {
  Request req;
  if (read_request(fd, req)) {
    Response res = handler_(req);
    // A delay ends early when the server stops, so tests never wait for a hanging answer.
    const auto until = std::chrono::steady_clock::now() + res.delay;
    while (std::chrono::steady_clock::now() < until && !stopping_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!stopping_.load()) {
      std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " + res.reason + "\r\n";
      bool has_length = false;
      for (const auto& [k, v] : res.headers) {
        head += k + ": " + v + "\r\n";
        if (ascii_lower(k) == "content-length") has_length = true;
      }
      // 304 and 204 responses carry no body, so no length is added for them; otherwise the length
      // announces body plus filler, e.g. 10 body bytes and 100 filler bytes give 110.
      if (!has_length && res.status != 304 && res.status != 204) {
        head += "Content-Length: " + std::to_string(res.body.size() + res.filler_bytes) + "\r\n";
      }
      head += "Connection: close\r\n\r\n";
      bool ok =
          send_all(fd, head.data(), head.size()) && send_all(fd, res.body.data(), res.body.size());
      // Filler is spaces sent in 64 KiB chunks, and it stops early on a send error or stop.
      const std::string chunk(64 * 1024, ' ');
      for (std::uint64_t sent = 0; ok && sent < res.filler_bytes && !stopping_.load();) {
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(chunk.size(), res.filler_bytes - sent));
        ok = send_all(fd, chunk.data(), n);
        sent += n;
      }
    }
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace hg::rules_server
