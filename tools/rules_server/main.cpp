// hushgrain-rules-server: a local rules server for trying the application. It signs a rule pack
// with a private key given by path, serves it with an entity tag, publishes the key set and
// accepts heartbeats, which it prints and, with --heartbeats, appends to a file.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "rules_server/http_server.hpp"
#include "rules_server/rules_service.hpp"
#include "sync/canonical.hpp"

namespace {

// Set only from signal handlers and polled by the main loop, hence volatile sig_atomic_t.
volatile std::sig_atomic_t g_stop = 0;

void usage(std::ostream& out) {
  out << "usage: hushgrain-rules-server --pack PACK.json --key KEY.pem [--kid ID]\n"
         "                              [--host 127.0.0.1] [--port 8787] [--etag TAG]\n"
         "                              [--heartbeats FILE]\n"
         "       hushgrain-rules-server --generate-key KEY.pem\n"
         "\n"
         "Serves GET /api/v1/rules (the pack, signed with KEY; 304 for a matching\n"
         "if-none-match), GET /.well-known/jwks.json and POST /api/client/sync.\n"
         "The pack file holds the pack without \"signature\"; it is re-read on SIGHUP.\n"
         "The default entity tag is derived from the pack's digest.\n"
         "--heartbeats FILE appends each heartbeat body, as received, as one line.\n";
}

// Reads the whole file in binary mode; false only when it cannot be opened.
bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using hg::rules_server::SigningKey;
  std::string pack_path, key_path, kid, host = "127.0.0.1", etag, generate, heartbeats;
  int port = 8787;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the value after an option; an option given last with no value exits with status 2.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "missing value for " << a << "\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--pack")
      pack_path = next();
    else if (a == "--key")
      key_path = next();
    else if (a == "--kid")
      kid = next();
    else if (a == "--host")
      host = next();
    else if (a == "--port")
      port = std::stoi(next());
    else if (a == "--etag")
      etag = next();
    else if (a == "--generate-key")
      generate = next();
    else if (a == "--heartbeats")
      heartbeats = next();
    else if (a == "-h" || a == "--help") {
      usage(std::cout);
      return 0;
    } else {
      std::cerr << "unknown option " << a << "\n";
      usage(std::cerr);
      return 2;
    }
  }
  // Key generation is a mode of its own: it makes a 2048-bit key, writes it as PEM and exits
  // without serving.
  if (!generate.empty()) {
    auto key = SigningKey::generate(2048);
    if (!key) {
      std::cerr << key.error() << "\n";
      return 1;
    }
    auto pem = key.value().private_key_pem();
    // A failed PEM export is turned into a failed Status so one check reports either error.
    const hg::Status written = pem ? hg::rules_server::write_private_key_file(generate, pem.value())
                                   : hg::Status(hg::make_error(pem.error()));
    if (!written) {
      std::cerr << written.error() << "\n";
      return 1;
    }
    std::cout << "wrote " << generate << "\n";
    return 0;
  }
  // Serving needs both a pack and a key; without them the usage goes to stderr with status 2.
  if (pack_path.empty() || key_path.empty()) {
    usage(std::cerr);
    return 2;
  }
  std::string pem, pack_text;
  if (!read_file(key_path, pem)) {
    std::cerr << "cannot read " << key_path << "\n";
    return 1;
  }
  // An empty --kid passes nullopt, leaving the key identifier to SigningKey.
  auto key = SigningKey::from_private_key_pem(
      pem, kid.empty() ? std::nullopt : std::optional<std::string>(kid));
  if (!key) {
    std::cerr << key_path << ": " << key.error() << "\n";
    return 1;
  }
  // Used at start and on each SIGHUP; the result is assigned to pack only after parsing succeeds,
  // so a bad file leaves pack and tag as they were.
  auto load = [&](nlohmann::json& pack, std::string& tag) -> bool {
    if (!read_file(pack_path, pack_text)) {
      std::cerr << "cannot read " << pack_path << "\n";
      return false;
    }
    try {
      pack = nlohmann::json::parse(pack_text);
    } catch (const std::exception& e) {
      std::cerr << pack_path << ": " << e.what() << "\n";
      return false;
    }
    // An explicit --etag wins; otherwise the tag is the first 16 characters of the pack digest in
    // double quotes, the quoted form entity tags use.
    tag = etag.empty() ? "\"" + hg::sync::pack_digest(pack).substr(0, 16) + "\"" : etag;
    return true;
  };
  nlohmann::json pack;
  std::string tag;
  if (!load(pack, tag)) return 1;
  hg::rules_server::RulesService service(std::move(key).value(), pack, tag);
  if (!heartbeats.empty()) service.record_heartbeats_to(heartbeats);
  // The handler runs on many connection threads at once, so this mutex keeps each request's log
  // lines together.
  std::mutex log_mutex;
  hg::rules_server::HttpServer server(
      [&](const hg::rules_server::Request& r) {
        auto res = service.handle(r);
        std::lock_guard<std::mutex> lock(log_mutex);
        std::cout << r.method << " " << r.target << " -> " << res.status << "\n";
        if (r.method == "POST" && !r.body.empty()) std::cout << "  " << r.body << "\n";
        std::cout.flush();
        return res;
      },
      host, static_cast<std::uint16_t>(port));
  std::cout << "rules server on " << server.base_url() << " (etag " << tag << ")\n"
            << "  pack: " << server.base_url() << "/api/v1/rules\n"
            << "  keys: " << server.base_url() << "/.well-known/jwks.json" << std::endl;

  std::signal(SIGINT, [](int) { g_stop = 1; });
  std::signal(SIGTERM, [](int) { g_stop = 1; });
  // Static so the capture-less lambda below can reach it and still convert to a plain signal
  // handler.
  static volatile std::sig_atomic_t reload = 0;
  std::signal(SIGHUP, [](int) { reload = 1; });
  // Handlers only set flags; the real work happens here, checked every 200 ms.
  while (!g_stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (reload) {
      reload = 0;
      if (load(pack, tag)) {
        // set_pack swaps the pack under the service's lock, so requests in flight see either the
        // old pack or the new one.
        service.set_pack(pack, tag);
        std::cout << "reloaded " << pack_path << " (etag " << tag << ")" << std::endl;
      }
    }
  }
  // Joins the acceptor and every connection thread before service and log_mutex, which the handler
  // uses, are destroyed.
  server.stop();
  return 0;
}
