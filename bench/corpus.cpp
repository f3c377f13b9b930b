#include "corpus.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>

namespace hg::bench {
namespace {

constexpr std::string_view kAlnum =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kUpperAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kBase64Url =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view kHex = "0123456789abcdef";
constexpr std::string_view kDigits = "0123456789";

template <std::size_t N>
std::string_view pick(SplitMix64& rng, const std::array<std::string_view, N>& items) {
  return items[rng.below(N)];
}

constexpr std::array<std::string_view, 12> kComponents = {
    "http.server", "db.pool", "auth",        "scheduler", "cache",    "worker-3",
    "billing",     "mailer",  "grpc.client", "k8s.watch", "checkout", "search.indexer"};
constexpr std::array<std::string_view, 10> kPaths = {
    "/api/v1/orders",   "/api/v1/users", "/api/v2/search", "/healthz", "/static/app.js",
    "/api/v1/invoices", "/login",        "/api/v1/carts",  "/metrics", "/api/v2/reports"};
constexpr std::array<std::string_view, 16> kWords = {
    "alpine",  "harbor", "meadow",  "copper",  "lantern", "orchard", "willow",  "granite",
    "compass", "ember",  "glacier", "thistle", "falcon",  "quartz",  "saffron", "tundra"};
constexpr std::array<std::string_view, 8> kJobs = {
    "nightly-export", "invoice-run", "cleanup-sessions", "reindex-products",
    "send-digest",    "rotate-logs", "sync-inventory",   "compact-db"};
constexpr std::array<std::string_view, 10> kFirst = {"anna",  "luca", "sofia", "noah", "mia",
                                                     "elias", "lea",  "jonas", "emma", "david"};
constexpr std::array<std::string_view, 10> kLast = {"mueller", "meier",  "schmid",  "keller",
                                                    "weber",   "huber",  "brunner", "rossi",
                                                    "fischer", "baumann"};
constexpr std::array<std::string_view, 5> kDomains = {"example.com", "example.ch", "mail.test",
                                                      "corp.example.org", "shop.example.net"};
constexpr std::array<std::string_view, 10> kNonAscii = {
    "Benutzer Jürgen Größe hat die Bestellung storniert",
    "Commande validée pour François à Genève, délai prévu : 3 jours",
    "Zürich → Lausanne: Übertragung abgeschlossen",
    "用户登录成功，会话已创建",
    "ユーザーがログアウトしました（セッション期限切れ）",
    "데이터베이스 연결이 복원되었습니다",
    "Ошибка подключения к базе данных, повтор через 5 с",
    "✅ deploy finished 🚀 in 42 s",
    "café crème ½ price — naïve résumé façade",
    "Ελέγχθηκε η διαμόρφωση χωρίς σφάλματα"};
constexpr std::array<std::string_view, 5> kFullWidth = {
    "ＡＢＣ１２３ 注文番号：４５６７８", "ｓｔａｔｕｓ：ＯＫ　ｒｅｔｒｙ＝０",
    "在庫数　１２０　個（ＳＫＵ－ＸＹＺ９）", "ﾃｽﾄ ｶﾀｶﾅ ﾒｯｾｰｼﾞ ①②③",
    "ＬＯＧ　ＬＥＶＥＬ　ＩＮＦＯ"};
constexpr std::array<std::string_view, 40> kProse = {
    "the",     "a",       "and",     "of",       "to",      "in",        "was",        "river",
    "morning", "quietly", "beneath", "houses",   "walked",  "through",   "village",    "old",
    "light",   "window",  "across",  "winter",   "bread",   "neighbour", "garden",     "letters",
    "distant", "bells",   "evening", "summer",   "station", "slowly",    "remembered", "carried",
    "between", "stone",   "bridge",  "children", "market",  "warm",      "afternoon",  "mountain"};

std::string random_of(SplitMix64& rng, std::string_view alphabet, std::size_t n) {
  std::string s(n, ' ');
  for (auto& c : s) c = alphabet[rng.below(alphabet.size())];
  return s;
}

std::string num(std::uint64_t v) { return std::to_string(v); }

class Generator {
 public:
  Generator(std::size_t bytes, std::uint64_t seed) : target_(bytes), rng_(seed) {
    // One private-key block of each kind in corpora big enough to hold them. A second block of
    // the same kind would let the greedy block rules swallow everything between the two.
    if (bytes >= (64u << 10)) {
      for (auto& at : pem_at_) at = static_cast<std::size_t>(rng_.below(bytes - (8u << 10)));
    } else {
      pem_at_.fill(kNever);
    }
  }

  Corpus run() {
    // Opening line with no comma, so the CSV step leaves a whole-text corpus alone.
    block_ =
        ts() + " INFO  [main] service starting version=4.12.1 pid=" + num(rng_.below(60000)) + "\n";
    commit();
    while (out_.text.size() < target_) {
      for (std::size_t k = 0; k < pem_at_.size(); ++k) {
        if (out_.text.size() >= pem_at_[k]) {
          pem_block(k);
          pem_at_[k] = kNever;
          if (!commit()) return finish();
        }
      }
      next_block();
      if (!commit()) return finish();
    }
    return finish();
  }

  // Only lines that carry a secret or a personal datum, no private-key block.
  Corpus run_secret_lines() {
    while (true) {
      if (rng_.chance(50)) {
        secret_line();
      } else {
        pii_line();
      }
      if (!commit()) return finish();
    }
  }

 private:
  static constexpr std::size_t kNever = static_cast<std::size_t>(-1);

  // Appends the pending block when it fits; otherwise fills up to the target and reports false.
  bool commit() {
    if (out_.text.size() + block_.size() > target_) {
      block_.clear();
      block_secrets_ = 0;
      return false;
    }
    out_.text += block_;
    for (char c : block_) out_.lines += (c == '\n');
    out_.secret_lines += block_secrets_;
    block_.clear();
    block_secrets_ = 0;
    return true;
  }

  Corpus finish() {
    // ASCII filler so that the size is exact and no UTF-8 sequence is cut.
    static constexpr std::string_view kFill = "DEBUG [idle] heartbeat ok ";
    while (out_.text.size() < target_) {
      const std::size_t room = target_ - out_.text.size();
      if (room == 1) {
        out_.text += '\n';
        ++out_.lines;
      } else {
        out_.text += kFill.substr(0, std::min(room - 1, kFill.size()));
      }
    }
    return std::move(out_);
  }

  void line(std::string s, bool secret = false) {
    block_ += s;
    block_ += '\n';
    block_secrets_ += secret;
  }

  // ISO timestamps from a clock that moves forward by a few milliseconds per line.
  std::string ts() {
    clock_ms_ += 1 + rng_.below(900);
    const std::uint64_t s = clock_ms_ / 1000;
    char buf[40];
    std::snprintf(buf, sizeof buf, "2024-03-%02u %02u:%02u:%02u.%03u",
                  static_cast<unsigned>(1 + (s / 86400) % 28),
                  static_cast<unsigned>((s / 3600) % 24), static_cast<unsigned>((s / 60) % 60),
                  static_cast<unsigned>(s % 60), static_cast<unsigned>(clock_ms_ % 1000));
    return buf;
  }
  std::string level() {
    const auto r = rng_.below(100);
    return r < 60 ? "INFO " : r < 80 ? "DEBUG" : r < 90 ? "WARN " : r < 95 ? "ERROR" : "TRACE";
  }
  std::string prefix() {
    return ts() + " " + level() + " [" + std::string(pick(rng_, kComponents)) + "] ";
  }

  std::string ipv4() {
    return num(10 + rng_.below(200)) + "." + num(rng_.below(256)) + "." + num(rng_.below(256)) +
           "." + num(1 + rng_.below(254));
  }
  std::string uuid() {
    return random_of(rng_, kHex, 8) + "-" + random_of(rng_, kHex, 4) + "-4" +
           random_of(rng_, kHex, 3) + "-" + std::string(1, "89ab"[rng_.below(4)]) +
           random_of(rng_, kHex, 3) + "-" + random_of(rng_, kHex, 12);
  }
  std::string email() {
    return std::string(pick(rng_, kFirst)) + "." + std::string(pick(rng_, kLast)) + "@" +
           std::string(pick(rng_, kDomains));
  }
  std::string full_name() {
    std::string f(pick(rng_, kFirst)), l(pick(rng_, kLast));
    f[0] = static_cast<char>(f[0] - 'a' + 'A');
    l[0] = static_cast<char>(l[0] - 'a' + 'A');
    return f + " " + l;
  }
  std::string phone() {
    switch (rng_.below(4)) {
      case 0:
        return "+41 7" + num(5 + rng_.below(5)) + " " + random_of(rng_, kDigits, 3) + " " +
               random_of(rng_, kDigits, 2) + " " + random_of(rng_, kDigits, 2);
      case 1:
        return "044 " + random_of(rng_, kDigits, 3) + " " + random_of(rng_, kDigits, 2) + " " +
               random_of(rng_, kDigits, 2);
      case 2:
        return "(555) " + random_of(rng_, kDigits, 3) + "-" + random_of(rng_, kDigits, 4);
      default:
        return "+1-202-555-" + random_of(rng_, kDigits, 4);
    }
  }
  std::string card() {
    std::string d = (rng_.chance(50) ? "4" : "5") + random_of(rng_, kDigits, 15);
    if (rng_.chance(40)) return d;
    const char sep = rng_.chance(50) ? ' ' : '-';
    return d.substr(0, 4) + sep + d.substr(4, 4) + sep + d.substr(8, 4) + sep + d.substr(12, 4);
  }
  std::string iban() {
    const std::string d = random_of(rng_, kDigits, 19);
    return "CH" + d.substr(0, 2) + " " + d.substr(2, 4) + " " + d.substr(6, 4) + " " +
           d.substr(10, 4) + " " + d.substr(14, 4) + " " + d.substr(18, 1);
  }
  std::string ahv() {
    return "756." + random_of(rng_, kDigits, 4) + "." + random_of(rng_, kDigits, 4) + "." +
           random_of(rng_, kDigits, 2);
  }
  std::string password() { return random_of(rng_, kAlnum, 10 + rng_.below(8)) + "!"; }

  // One vendor-shaped credential.
  std::string token() {
    switch (rng_.below(13)) {
      case 0:
        return "ghp_" + random_of(rng_, kAlnum, 36);
      case 1:
        return "github_pat_" + random_of(rng_, kAlnum, 22) + "_" + random_of(rng_, kAlnum, 59);
      case 2:
        return "sk_live_" + random_of(rng_, kAlnum, 24 + rng_.below(75));
      case 3:
        return "sk_test_" + random_of(rng_, kAlnum, 24 + rng_.below(75));
      case 4:
        return "whsec_" + random_of(rng_, kAlnum, 32);
      case 5:
        return "AIza" + random_of(rng_, kBase64Url, 35);
      case 6:
        return "sk-" + random_of(rng_, kAlnum, 48);
      case 7:
        return "sk-proj-" + random_of(rng_, kBase64Url, 64);
      case 8:
        return "SG." + random_of(rng_, kBase64Url, 22) + "." + random_of(rng_, kBase64Url, 43);
      case 9:
        return slack_hook();
      case 10:
        return "AKIA" + random_of(rng_, kUpperAlnum, 16);
      case 11:
        return jwt();
      default:
        return "cf_" + random_of(rng_, kBase64Url, 40);
    }
  }
  std::string slack_hook() {
    return "https://hooks.slack.com/services/T" + random_of(rng_, kUpperAlnum, 8) + "/B" +
           random_of(rng_, kUpperAlnum, 10) + "/" + random_of(rng_, kAlnum, 24);
  }
  std::string jwt() {
    return "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJ" +
           random_of(rng_, kBase64Url, 40 + rng_.below(80)) + "." + random_of(rng_, kBase64Url, 43);
  }

  void next_block() {
    // Per mille; about 8% of the lines end up carrying a secret or a personal datum.
    const auto r = rng_.below(1000);
    if (r < 140) return json_line();
    if (r < 280) return access_line();
    if (r < 320) return stack_trace();
    if (r < 360) return line(prefix() + std::string(pick(rng_, kNonAscii)));
    if (r < 370) return line(prefix() + std::string(pick(rng_, kFullWidth)));
    if (r < 380) return digit_line();
    if (r < 405) return secret_line();
    if (r < 417) return pii_line();
    if (r < 423) return env_block();
    if (r < 426) return csv_block();
    if (r < 430) return config_snippet();
    if (r < 438) return kv_line();
    return app_line();
  }

  void app_line() {
    std::string m;
    switch (rng_.below(12)) {
      case 0:
        m = "request completed method=GET path=" + std::string(pick(rng_, kPaths)) + "/" +
            num(rng_.below(100000)) + " status=200 duration_ms=" + num(rng_.below(900));
        break;
      case 1:
        m = "connected to postgres at db-" + num(rng_.below(9)) +
            ".internal:5432 pool_size=" + num(4 + rng_.below(60));
        break;
      case 2:
        m = "cache miss key=user:" + num(rng_.below(1000000)) +
            ":profile ttl=" + num(rng_.below(3600)) + "s";
        break;
      case 3:
        m = "job " + std::string(pick(rng_, kJobs)) + " finished in " + num(rng_.below(90000)) +
            "ms, processed " + num(rng_.below(50000)) + " records";
        break;
      case 4:
        m = "retrying upstream call attempt=" + num(1 + rng_.below(5)) +
            " backoff=" + num(rng_.below(5000)) + "ms host=api." + std::string(pick(rng_, kWords)) +
            ".internal";
        break;
      case 5:
        m = "user " + num(rng_.below(1000000)) + " signed in from " + ipv4();
        break;
      case 6:
        m = "trace_id=" + uuid() + " span_id=" + random_of(rng_, kHex, 16) + " sampled=true";
        break;
      case 7:
        m = "GC pause " + num(rng_.below(300)) + "ms heap=" + num(128 + rng_.below(4000)) +
            "MB young=" + num(rng_.below(512)) + "MB";
        break;
      case 8:
        m = "config reloaded from /etc/app/config.yaml (revision " + random_of(rng_, kHex, 40) +
            ")";
        break;
      case 9:
        m = "health check ok, uptime " + num(rng_.below(10000000)) + "s, open connections " +
            num(rng_.below(500));
        break;
      case 10:
        m = "queue " + std::string(pick(rng_, kWords)) + " depth=" + num(rng_.below(10000)) +
            " consumers=" + num(1 + rng_.below(16)) + " lag_ms=" + num(rng_.below(20000));
        break;
      default:
        m = "rendered template " + std::string(pick(rng_, kWords)) + "/" +
            std::string(pick(rng_, kWords)) + ".html in " + num(rng_.below(80)) + "ms";
        break;
    }
    line(prefix() + m);
  }

  void json_line() {
    std::string s = "{\"ts\":\"" + ts() + "\",\"level\":\"info\",\"service\":\"" +
                    std::string(pick(rng_, kComponents)) + "\",\"request_id\":\"" + uuid() +
                    "\",\"user_id\":" + num(rng_.below(1000000)) +
                    ",\"latency_ms\":" + num(rng_.below(2000));
    bool secret = false;
    switch (rng_.below(40)) {
      case 0:
        s += ",\"password\":\"" + password() + "\"", secret = true;
        break;
      case 1:
        s += ",\"api_key\":\"" + token() + "\"", secret = true;
        break;
      case 2:
        s += ",\"email\":\"" + email() + "\"", secret = true;
        break;
      default:
        s += ",\"msg\":\"" + std::string(pick(rng_, kWords)) + " updated\"";
        break;
    }
    line(s + "}", secret);
  }

  void access_line() {
    std::string q = std::string(pick(rng_, kPaths));
    bool secret = false;
    switch (rng_.below(30)) {
      case 0:
        q += "?token=" + random_of(rng_, kAlnum, 32) + "&page=" + num(rng_.below(50)),
            secret = true;
        break;
      case 1:
        q += "?api_key=" + token() + "&format=json", secret = true;
        break;
      default:
        q +=
            "?q=" + std::string(pick(rng_, kWords)) + "&page=" + num(rng_.below(50)) + "&sort=desc";
        break;
    }
    line(ipv4() + " - - [17/Mar/2024:" + num(10 + rng_.below(14)) + ":" + num(10 + rng_.below(50)) +
             ":" + num(10 + rng_.below(50)) + " +0000] \"GET " + q + " HTTP/1.1\" " +
             (rng_.chance(90) ? "200 " : "404 ") + num(rng_.below(90000)) +
             " \"-\" \"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36\"",
         secret);
  }

  void stack_trace() {
    line(prefix() + "Unhandled exception in request handler: java.lang.IllegalStateException: " +
         std::string(pick(rng_, kWords)) + " not ready");
    const auto frames = 3 + rng_.below(6);
    for (std::uint64_t i = 0; i < frames; ++i) {
      line("    at com.example." + std::string(pick(rng_, kWords)) +
           ".Service.handle(Service.java:" + num(20 + rng_.below(800)) + ")");
    }
  }

  void digit_line() {
    line(prefix() + "batch " + random_of(rng_, kDigits, 20 + rng_.below(20)) + " committed, " +
         "checksum " + random_of(rng_, kDigits, 24) + " offset " + num(rng_.next() >> 20));
  }

  void secret_line() {
    const std::string t = token();
    std::string m;
    switch (rng_.below(6)) {
      case 0:
        m = "token refresh failed for credential " + t;
        break;
      case 1:
        m = "loaded client credentials: " + t;
        break;
      case 2:
        m = "Authorization: Bearer " + jwt();
        break;
      case 3:
        m = "aws credentials AKIA" + random_of(rng_, kUpperAlnum, 16) + " / " +
            random_of(rng_, kBase64, 40);
        break;
      case 4:
        m = "notifying channel via " + slack_hook();
        break;
      default:
        m = "outbound call with key " + t + " to api." + std::string(pick(rng_, kWords)) + ".com";
        break;
    }
    line(prefix() + m, true);
  }

  void pii_line() {
    std::string m;
    switch (rng_.below(7)) {
      case 0:
        m = "password reset mail sent to " + email();
        break;
      case 1:
        m = "customer callback requested at " + phone() + " (ticket " + num(rng_.below(99999)) +
            ")";
        break;
      case 2:
        m = "payment declined for card " + card() + " reason=insufficient_funds";
        break;
      case 3:
        m = "payout to IBAN " + iban() + " scheduled";
        break;
      case 4:
        m = "insured person " + ahv() + " verified";
        break;
      case 5:
        m = "account number " + random_of(rng_, kDigits, 18) + " linked to customer " +
            num(rng_.below(100000));
        break;
      default:
        m = "shipping address: Bahnhofstrasse " + num(1 + rng_.below(120)) + ", 8001 Zürich";
        break;
    }
    line(prefix() + m, true);
  }

  // The sensitive lines of .env files and shell profiles mixed with harmless settings.
  void env_block() {
    const bool exp = rng_.chance(40);
    const std::string pre = exp ? "export " : "";
    line("# " + std::string(pick(rng_, kWords)) + " settings");
    const auto n = 3 + rng_.below(6);
    for (std::uint64_t i = 0; i < n; ++i) {
      switch (rng_.below(8)) {
        case 0:
          line(pre + "DATABASE_URL=postgres://app:" + password() + "@db.internal:5432/app", true);
          break;
        case 1:
          line(pre + "STRIPE_SECRET_KEY=sk_live_" + random_of(rng_, kAlnum, 32), true);
          break;
        case 2:
          line(pre + "GITHUB_TOKEN=ghp_" + random_of(rng_, kAlnum, 36), true);
          break;
        case 3:
          line(pre + "OPENAI_API_KEY=\"sk-proj-" + random_of(rng_, kBase64Url, 64) + "\"", true);
          break;
        case 4:
          line(pre + "LOG_LEVEL=info");
          break;
        case 5:
          line(pre + "HTTP_PORT=" + num(3000 + rng_.below(6000)));
          break;
        case 6:
          line(pre + "FEATURE_FLAGS=" + std::string(pick(rng_, kWords)) + "," +
               std::string(pick(rng_, kWords)));
          break;
        default:
          line(pre + "CACHE_TTL_SECONDS=" + num(rng_.below(86400)));
          break;
      }
    }
  }

  void csv_block() {
    line("id,name,email,phone,created_at");
    const auto n = 3 + rng_.below(8);
    for (std::uint64_t i = 0; i < n; ++i) {
      line(num(rng_.below(100000)) + "," + full_name() + "," + email() + "," + phone() + ",2024-0" +
               num(1 + rng_.below(9)) + "-1" + num(rng_.below(10)),
           true);
    }
  }

  // Terraform and PowerShell fragments pasted from deployment scripts.
  void config_snippet() {
    if (rng_.chance(50)) {
      line("variable \"db_password\" {");
      line("  type    = string");
      line("  default = \"" + password() + "\"", true);
      line("}");
    } else {
      line("$env:API_TOKEN = \"" + random_of(rng_, kAlnum, 32) + "\"", true);
      line("$pw = ConvertTo-SecureString \"" + password() + "\" -AsPlainText -Force", true);
    }
  }

  void kv_line() {
    switch (rng_.below(3)) {
      case 0:
        line(prefix() + "login attempt user=" + std::string(pick(rng_, kFirst)) +
                 " password=" + password(),
             true);
        break;
      case 1:
        line("  secret: " + random_of(rng_, kBase64, 32) + "==", true);
        break;
      default:
        line(prefix() + "connecting to amqp://worker:" + password() + "@mq.internal:5672/", true);
        break;
    }
  }

  void pem_block(std::size_t kind) {
    static constexpr std::array<std::string_view, 3> kBegin = {
        "-----BEGIN OPENSSH PRIVATE KEY-----", "-----BEGIN RSA PRIVATE KEY-----",
        "-----BEGIN PGP PRIVATE KEY BLOCK-----"};
    static constexpr std::array<std::string_view, 3> kEnd = {"-----END OPENSSH PRIVATE KEY-----",
                                                             "-----END RSA PRIVATE KEY-----",
                                                             "-----END PGP PRIVATE KEY BLOCK-----"};
    line(prefix() + "loaded deploy key:");
    line(std::string(kBegin[kind]), true);
    if (kind == 2) line("", true);
    const std::size_t width = kind == 0 ? 70 : 64;
    const auto rows = 12 + rng_.below(14);
    for (std::uint64_t i = 0; i < rows; ++i) line(random_of(rng_, kBase64, width), true);
    line(random_of(rng_, kBase64, 20) + "==", true);
    if (kind == 2) line("=" + random_of(rng_, kBase64, 4), true);
    line(std::string(kEnd[kind]), true);
  }

  const std::size_t target_;
  SplitMix64 rng_;
  Corpus out_;
  std::string block_;
  std::size_t block_secrets_ = 0;
  std::uint64_t clock_ms_ = 0;
  std::array<std::size_t, 3> pem_at_{};
};

}  // namespace

Corpus make_corpus(std::size_t bytes, std::uint64_t seed) {
  if (bytes == 0) return {};
  return Generator(bytes, seed).run();
}

Corpus make_secret_lines(std::size_t bytes, std::uint64_t seed) {
  if (bytes == 0) return {};
  return Generator(bytes, seed).run_secret_lines();
}

std::string make_digit_run(std::size_t digits, std::uint64_t seed) {
  SplitMix64 rng(seed);
  std::string s = random_of(rng, kDigits, digits);
  s += 'x';
  return s;
}

std::string make_prose_paragraph(std::size_t bytes, std::uint64_t seed) {
  SplitMix64 rng(seed);
  std::string s;
  s.reserve(bytes + 16);
  bool capital = true;
  while (s.size() < bytes) {
    std::string w(pick(rng, kProse));
    if (capital) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    capital = false;
    s += w;
    const auto r = rng.below(100);
    if (r < 7) {
      s += ". ";
      capital = true;
    } else if (r < 14) {
      s += ", ";
    } else {
      s += ' ';
    }
  }
  s.resize(bytes);
  return s;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

}  // namespace hg::bench
