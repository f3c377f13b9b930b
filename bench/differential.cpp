// Differential check of the redaction pipeline: redacts a fixed, seeded set of inputs under the
// built-in rules and under custom rule sets, and prints one digest line per case. Two builds
// whose outputs agree byte for byte print the same lines, so a speed-up is checked by diffing
// this tool's output on the old and the new build (bench/differential.sh does both).
//
//   differential [--fuzz-corpus DIR] [--dump DIR]
//
// --fuzz-corpus: fuzz/corpus, whose regex and rules seeds add patterns from outside;
// --dump: also writes every case's outputs to DIR/<case>.txt, to see where two builds part.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.hpp"
#include "engine/default_rules.hpp"
#include "engine/redact.hpp"
#include "engine/rule.hpp"
#include "engine/rule_commands.hpp"
#include "engine/rules_state.hpp"

namespace {

using hg::bench::SplitMix64;
namespace fs = std::filesystem;

class Digest {
 public:
  void add(std::string_view s) {
    for (unsigned char c : s) h_ = (h_ ^ c) * 0x100000001B3ull;
    h_ = (h_ ^ 0xFF) * 0x100000001B3ull;  // separator, so that "ab","c" differs from "a","bc"
  }
  void add(std::uint64_t v) { add(std::to_string(v)); }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 0xCBF29CE484222325ull;
};

std::string g_dump_dir;

// Redacts each input and prints "<case> <inputs> <total> <digest>".
void run_case(const std::string& name, const std::vector<std::string_view>& inputs) {
  Digest d;
  std::uint64_t sum = 0;
  std::ofstream dump;
  if (!g_dump_dir.empty()) dump.open(g_dump_dir + "/" + name + ".txt", std::ios::binary);
  for (std::string_view in : inputs) {
    auto r = hg::engine::redact_text(in);
    if (!r) {
      std::printf("%s error %s\n", name.c_str(), r.error().c_str());
      return;
    }
    d.add(r.value().redacted);
    d.add(r.value().total);
    sum += r.value().total;
    if (dump) dump << r.value().total << '\t' << r.value().redacted << "\n\x1E\n";
  }
  std::printf("%s %zu %llu %016llx\n", name.c_str(), inputs.size(),
              static_cast<unsigned long long>(sum), static_cast<unsigned long long>(d.value()));
  std::fflush(stdout);
}

template <std::size_t N>
std::string_view pick(SplitMix64& rng, const std::string_view (&items)[N]) {
  return items[rng.below(N)];
}

// Pieces that hit the built-in rules and passes, their near misses, and text around them.
const std::string_view kPieces[] = {
    "ghp_aBcDeFgHiJkLmNoPqRsTuVwXyZ0123456789",
    "github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyz",
    "sk_live_abcdefgh12345678",
    "sk_test_x",
    "whsec_abcdefgh1234",
    "AIzaSyA-abcdefghijklmnopqrstuvwx12",
    "sk-proj-abcdefghijklmnop1234",
    "SG.abcdefghij.klmnopqrstu",
    "https://hooks.slack.com/services/T0000/B0000/abcdef",
    "http://hooks.slack.com/x",
    "AKIAABCDEFGHIJKLMNOP",
    "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
    "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.abc_def-ghi",
    "Authorization: Bearer abc.def-ghi",
    "authorization :\n bearer  tok",
    "https://user:pa55@example.com/path",
    "ftp+s://u:p@h",
    "123e4567-e89b-12d3-a456-426614174000",
    "-----BEGIN RSA PRIVATE KEY-----\nMIIEow\nabc\n-----END RSA PRIVATE KEY-----",
    "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n-----END OPENSSH PRIVATE KEY-----",
    "-----BEGIN PGP PRIVATE KEY BLOCK-----\nlQ\n-----END PGP PRIVATE KEY BLOCK-----",
    "-----BEGIN RSA PRIVATE KEY-----",
    "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=",
    "  db_pass: c2VjcmV0cGFzc3dvcmQ=  ",
    "password=hunter2",
    "api-key: 'abcdefgh12345'",
    "token = \"sekrit-value-123\"",
    "secret:x",
    "Endpoint=sb://x.servicebus.windows.net/;SharedAccessKeyName=k;SharedAccessKey=abc=",
    "address: Bahnhofstrasse 1, 8001 Z\xC3\xBCrich",
    "Stra\xC3\x9F"
    "e = Hauptweg 5",
    "CH93 0076 2011 6238 5295 7",
    "4111 1111 1111 1111",
    "4111-1111-1111-1111",
    "756.1234.5678.97",
    "john.doe@example.com",
    "J\xC3\xB6rg@Beispiel.DE",
    "10.0.0.1",
    "999.1.2.3",
    "+41 44 668 18 00",
    "(044) 668-1800",
    "cf_abcdefgh_1234",
    "DATABASE_URL=postgres://app:pw@db/app",
    "GITHUB_TOKEN=ghp_x",
    "MY_SECRET=abc",
    "{\"password\": \"p\\\"w\", \"user\": \"bob\", \"api_key\":\"k\"}",
    "GET /v1/items?api_key=abc123&format=json&token=t#frag",
    "$env:API_KEY = \"abc\"",
    "$ENV:Secret_Token='xyz'",
    "export AWS_SECRET_ACCESS_KEY=\"abc\"",
    "  export PASSWORD='p w'  ",
    "export name=value # comment",
    "\"db_password\"=\"x\"",
    "\"user_email\"=\"a@b.c\"",
    "variable \"db_password\" {\n  type = string\n  default = \"hunter2\"\n}",
    "variable \"region\" { default = \"eu\" }",
    "$p = ConvertTo-SecureString \"P@ss\" -AsPlainText -Force",
    "key=value",
    "email,phone,name\nbob@x.org,123,Bob\n",
    "id,credit_card,full_name\r\n1,\"4111 1111\",\"Doe, J\"\r\n",
    "2024-03-01 12:00:00.123 INFO  [main] request served in 12 ms",
    "batch 12345678901234567890 committed, checksum 000111222333444555666777",
    "\xE2\x80\x8B",
    "\xEF\xBB\xBF",
    "\xE2\x80\x8C\xE2\x80\x8D",
    "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93",  // full-width digits (NFKC)
    "\xEF\xBC\xB0\xEF\xBD\x81\xEF\xBD\x93\xEF\xBD\x93\xEF\xBD\x97\xEF\xBD\x8F\xEF\xBD\x92\xEF\xBD"
    "\x84",
    "\xE2\x84\xAA",
    "\xC5\xBF",
    "\xC3\xA9",
    "\xC3\x9F",
    "\xF0\x9F\x98\x80",
    "\xD9\xA3",
    "\xC2\xA0",
    "\xE3\x80\x80",
    "\xE2\x80\xA8",
    "\xEF\xAC\x81",  // NBSP, ideographic space, LS, fi
    "\n",
    "\r\n",
    "\n\n",
    " ",
    "\t",
    ",",
    ";",
    "=",
    ":",
    "\"",
    "'",
    "@",
    ".",
    "-",
    "_",
    "/",
    "$",
    "word",
    "Token",
    "KEY",
    "pass",
    "0",
    "42",
    "1234567",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
};

std::string random_text(SplitMix64& rng, std::size_t max_pieces) {
  std::string s;
  const std::size_t n = rng.below(max_pieces + 1);
  for (std::size_t i = 0; i < n; ++i) {
    const auto r = rng.below(10);
    if (r < 6) {
      s += pick(rng, kPieces);
    } else if (r < 8) {
      static constexpr std::string_view kAlpha =
          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-./+=:;,@";
      const std::size_t len = 1 + rng.below(24);
      for (std::size_t k = 0; k < len; ++k) s += kAlpha[rng.below(kAlpha.size())];
    } else {
      s += rng.chance(50) ? ' ' : '\n';
    }
  }
  return s;
}

// Random patterns in the rules' language: literals, classes, anchors, groups, repetition, flags.
std::string random_pattern(SplitMix64& rng, int depth = 0) {
  static const std::string_view kAtoms[] = {
      "a",   "b",  "x",           "ab",       "key",        "pass",      "=",     ":",        " ",
      "\\.", "-",  "@",           "_",        "\\d",        "\\w",       "\\s",   "\\D",      "\\W",
      "\\S", ".",  "[a-z]",       "[^\\s]",   "[A-Z0-9]",   "[0-9a-f]",  "[^,;]", "\\b",      "\\B",
      "^",   "$",  "\xC3\xA9",    "\xC3\x9F", "k",          "s",         "\\n",   "[\\s\\S]", "<",
      ">",   "\"", "[[:alpha:]]", "\\pL",     "\\p{Greek}", "\\x{212A}", "\\A",   "\\z"};
  static const std::string_view kQuant[] = {"",    "",      "",     "*",  "+",  "?",
                                            "{2}", "{1,3}", "{2,}", "*?", "+?", "{0,40}"};
  std::string s;
  if (depth == 0 && rng.chance(30)) {
    static const std::string_view kFlags[] = {"(?i)", "(?m)", "(?s)", "(?im)", "(?U)", "(?is)"};
    s += pick(rng, kFlags);
  }
  const std::size_t n = 1 + rng.below(5);
  for (std::size_t i = 0; i < n; ++i) {
    std::string item;
    const auto r = rng.below(10);
    if (r < 2 && depth < 2) {
      item = "(" + random_pattern(rng, depth + 1);
      if (rng.chance(40)) item += "|" + random_pattern(rng, depth + 1);
      item += ")";
      if (rng.chance(20)) item.insert(1, rng.chance(50) ? "?:" : "?P<g>");
    } else {
      item = pick(rng, kAtoms);
    }
    const std::string_view q = pick(rng, kQuant);
    const bool assertion = item == "^" || item == "$" || item == "\\b" || item == "\\B" ||
                           item == "\\A" || item == "\\z";
    if (!assertion) item += q;
    s += item;
  }
  if (depth == 0 && rng.chance(15)) s += "|" + std::string(pick(rng, kAtoms));
  return s;
}

std::string random_replacement(SplitMix64& rng) {
  static const std::string_view kRepl[] = {
      "<SECRET>",          "",   "[$0]",     "$1",     "${1}x", "$$", "a$", "$g",
      "password=12345678", "\n", "\xC3\xA9", "<$1|$2>"};
  return std::string(pick(rng, kRepl));
}

// Patterns taken from the fuzz seeds: the part before the NUL of each regex seed, and the
// patterns of each rules seed that reads as a rule list.
std::vector<std::string> seed_patterns(const std::string& corpus_dir) {
  std::vector<std::string> out;
  if (corpus_dir.empty()) return out;
  std::vector<fs::path> files;
  for (const char* sub : {"regex", "rules"}) {
    const fs::path dir = fs::path(corpus_dir) / sub;
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (f.parent_path().filename() == "regex") {
      out.push_back(data.substr(0, data.find('\0')));
      continue;
    }
    const auto json = nlohmann::json::parse(data, nullptr, false);
    if (json.is_discarded()) continue;
    auto payload = hg::engine::read_rules_payload(json);
    if (!payload) continue;
    for (const auto& rule : payload.value().rules) out.push_back(rule.pattern);
  }
  return out;
}

void install_rules(std::vector<hg::engine::Rule> rules) {
  // Compilation failures are reported on standard error; both builds report the same ones.
  // set_rules, which both trees offer in the same form, however they hold the rule set.
  if (!hg::engine::set_rules(hg::engine::RulesPayload{std::move(rules)})) std::abort();
}

std::vector<std::string_view> views(const std::vector<std::string>& v) {
  return {v.begin(), v.end()};
}

}  // namespace

int main(int argc, char** argv) {
  std::string corpus_dir;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--fuzz-corpus") {
      corpus_dir = argv[i + 1];
    } else if (flag == "--dump") {
      g_dump_dir = argv[i + 1];
      fs::create_directories(g_dump_dir);
    } else {
      std::fprintf(stderr, "usage: differential [--fuzz-corpus DIR] [--dump DIR]\n");
      return 2;
    }
  }

  // Built-in rules.
  const hg::bench::Corpus big = hg::bench::make_corpus(10 << 20);
  const hg::bench::Corpus small = hg::bench::make_corpus(1 << 20, 7);
  const hg::bench::Corpus secrets = hg::bench::make_secret_lines(10 << 20);
  run_case("corpus10M-whole", {big.text});
  run_case("corpus1M-whole", {small.text});
  run_case("corpus10M-lines", hg::bench::split_lines(big.text));
  run_case("corpus1M-lines", hg::bench::split_lines(small.text));
  run_case("secret-lines-whole", {secrets.text});
  run_case("secret-lines-first-20000", [&] {
    auto lines = hg::bench::split_lines(secrets.text);
    lines.resize(std::min<std::size_t>(lines.size(), 20000));
    return lines;
  }());
  const std::string digits = hg::bench::make_digit_run(400 << 10);
  const std::string prose = hg::bench::make_prose_paragraph(1 << 20);
  run_case("digit-run", {digits});
  run_case("prose-paragraph", {prose});

  std::vector<std::string> texts;
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    SplitMix64 rng(seed * 0x9E3779B97F4A7C15ull);
    texts.clear();
    for (int i = 0; i < 2000; ++i) texts.push_back(random_text(rng, seed <= 6 ? 12 : 200));
    run_case("random-" + std::to_string(seed), views(texts));
  }
  // Long random texts: the paths for long texts differ from those for short ones.
  {
    SplitMix64 rng(99);
    texts.clear();
    for (int i = 0; i < 12; ++i) texts.push_back(random_text(rng, 40000));
    run_case("random-long", views(texts));
  }

  // The samples every custom rule set runs on.
  std::vector<std::string> samples;
  {
    SplitMix64 rng(4242);
    for (int i = 0; i < 300; ++i) samples.push_back(random_text(rng, 16));
    for (int i = 0; i < 4; ++i) samples.push_back(random_text(rng, 3000));
    samples.push_back(small.text.substr(0, 256 << 10));
  }

  // Hand-written custom sets: templates, anchors, empty matches, flags, multi-line patterns,
  // and replacements that later rules match again.
  using hg::engine::Rule;
  const std::vector<std::vector<Rule>> fixed = {
      {{"a",
        "(?i)stra\xC3\x9F"
        "e",
        "<S>", false, 10},
       {"b", R"((\w+)@(\w+)\.com)", "$2 at $1", false, 20},
       {"c", R"(^\s*#.*$)", "", false, 30},
       {"d", R"((?m)^(\w+)=(.*)$)", "${1}=<V>", false, 0},
       {"e", "x*", "-", false, 40}},
      {{"w", R"(\bword\b)", "W", true, 5},
       {"x", R"(\B)", "|", false, 7},
       {"y", R"((?s)BEGIN.*?END)", "<BLOCK>", false, 6},
       {"z", R"(\d{3,})", "password=abcdefghijk", false, 1},
       {"g", R"((?i)password\s*=\s*(\S{8,}))", "[$1]", false, 2}},
      {{"k", "(?i)k", "K", false, 1},
       {"s", "(?i)s", "$$", false, 1},
       {"nl", "\n", " ", false, 3},
       {"end", "$", "<END>", false, 4},
       {"start", "^", "<START>", false, 4},
       {"u", R"(\p{Greek}+|[\x{212A}\x{017F}]+)", "<G>", false, 9}},
      {{"aws", R"(\b[A-Za-z0-9/+=]{40}\b)", "<AWS>", false, 1},
       {"mail", R"((?i)\b[ A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b)", "<E>", false, 2},
       {"cc", R"(\b(?:\d[ -]?){13,19}\b)", "<CC>", false, 3},
       {"lines", R"((?m)^.{0,3}$)", "<SHORT>", false, 4}},
  };
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    install_rules(fixed[i]);
    run_case("custom-" + std::to_string(i), views(samples));
  }

  // Random sets, and sets of the fuzz seeds' patterns.
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    SplitMix64 rng(seed * 7919);
    std::vector<Rule> rules;
    const auto n = 1 + rng.below(8);
    for (std::uint64_t k = 0; k < n; ++k) {
      rules.push_back({"r" + std::to_string(k), random_pattern(rng), random_replacement(rng),
                       rng.chance(20), static_cast<std::uint32_t>(rng.below(4) * 10)});
    }
    install_rules(std::move(rules));
    run_case("random-rules-" + std::to_string(seed), views(samples));
  }
  const std::vector<std::string> seeds = seed_patterns(corpus_dir);
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    install_rules({{"seed", seeds[i], "<$0>", false, 10}, {"seed-i", seeds[i], "#", true, 20}});
    run_case("seed-pattern-" + std::to_string(i), views(samples));
  }

  // Custom rules mixed with the built-in ones.
  {
    auto rules = hg::engine::default_rules();
    rules.push_back({"late", R"((?i)secret)", "password: 1234567890", false, 99});
    rules.push_back({"early", R"(<SECRET>)", "token=abcdefghij", false, 1});
    install_rules(std::move(rules));
    run_case("built-in-plus-custom", views(samples));
  }
  return 0;
}
