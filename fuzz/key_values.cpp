// The key-value passes against a reference written apart from them: plain RE2 with the passes'
// patterns as written, groups read by name, its own key set and key test, and a plain
// left-to-right rewrite. It shares nothing with the engine's passes (no engine::Regex, no search
// plan or text facts, no reading of keys off the match's shape, no reused buffers).
//
// The reference holds exactly on ASCII text. There plain RE2 reads the patterns as the passes
// mean them once \s is spelled out as the six ASCII White_Space bytes (RE2's own \s leaves out
// \v): \b, (?i) and the dot agree with their Unicode reading when no byte is above 0x7F. Each
// input is therefore compared on its ASCII bytes (the others dropped); on the whole input the
// output must be valid UTF-8, the count only grow, and the answer not depend on what ran before
// (a fresh thread, the fuzzing thread twice, and after the previous input again).
#include "engine/key_values.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support.hpp"

using namespace hg;

namespace {

// ---- Reference ----

// \s as the ASCII White_Space bytes, inside a class and out.
std::string spell_space(std::string_view pattern) {
  std::string out;
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == 's') {
        out += in_class ? "\\t\\n\\v\\f\\r " : "[\\t\\n\\v\\f\\r ]";
      } else {
        out += pattern.substr(i, 2);
      }
      ++i;
      continue;
    }
    if (c == '[') in_class = true;
    if (c == ']') in_class = false;
    out += c;
  }
  return out;
}

std::unique_ptr<RE2> compile(std::string_view pattern) {
  auto re = std::make_unique<RE2>(spell_space(pattern), RE2::Quiet);
  if (!re->ok()) fuzz::fail("a reference pattern compiles", re->error());
  return re;
}

constexpr std::array<std::string_view, 36> kKeys = {"AWS_ACCESS_KEY_ID",
                                                    "AWS_SECRET_ACCESS_KEY",
                                                    "AZURE_CLIENT_SECRET",
                                                    "GCP_SERVICE_ACCOUNT_KEY",
                                                    "STRIPE_SECRET_KEY",
                                                    "STRIPE_WEBHOOK_SECRET",
                                                    "SENDGRID_API_KEY",
                                                    "SLACK_WEBHOOK_URL",
                                                    "GITHUB_TOKEN",
                                                    "OPENAI_API_KEY",
                                                    "JWT_SECRET",
                                                    "DATABASE_URL",
                                                    "EMAIL_SMTP_PASS",
                                                    "MAPSAPIKEY",
                                                    "MAPS_API_KEY",
                                                    "API_KEY",
                                                    "X-API-KEY",
                                                    "AUTHORIZATION",
                                                    "TOKEN",
                                                    "SECRET",
                                                    "PASSWORD",
                                                    "PASSWD",
                                                    "PRIVATE_KEY",
                                                    "EMAIL",
                                                    "EMAILS",
                                                    "NAME",
                                                    "FULL_NAME",
                                                    "PHONE",
                                                    "PHONES",
                                                    "ADDRESS",
                                                    "IBAN",
                                                    "CREDIT_CARD",
                                                    "CC_NUMBER",
                                                    "CVC",
                                                    "AVS_AHV",
                                                    "SSN"};

std::string map_ascii(std::string_view s, char from, char to, int shift) {
  std::string out(s);
  for (char& c : out) {
    if (c >= from && c <= to) c = static_cast<char>(c + shift);
  }
  return out;
}
std::string lower(std::string_view s) { return map_ascii(s, 'A', 'Z', 'a' - 'A'); }
std::string upper(std::string_view s) { return map_ascii(s, 'a', 'z', 'A' - 'a'); }

bool in_keys(std::string_view key) {
  return std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end();
}

bool sensitive_name(std::string_view key) {
  const std::string l = lower(key);
  for (const char* word : {"password", "passwd", "secret", "token"}) {
    if (l.find(word) != std::string::npos) return true;
  }
  return l == "auth" || l == "key" || l.ends_with("_key");
}

bool exact_test(std::string_view key) { return in_keys(key) || sensitive_name(key); }
bool upper_test(std::string_view key) { return in_keys(upper(key)) || sensitive_name(key); }

// A match's groups by name, and by number for the unnamed ones.
struct Found {
  const RE2& re;
  std::vector<re2::StringPiece> groups;
  std::string_view operator[](int i) const {
    return {groups[static_cast<std::size_t>(i)].data(), groups[static_cast<std::size_t>(i)].size()};
  }
  std::string_view operator[](const char* name) const {
    return (*this)[re.NamedCapturingGroups().at(name)];
  }
};

// One pass: leftmost-first, non-overlapping matches, each search resuming where the last match
// ended (no pattern here matches the empty text). rewrite(found, out) appends the match's new
// text and answers true, or answers false to keep the match as it is.
template <class Rewrite>
std::string pass(std::string_view pattern, const std::string& text, std::uint64_t& total,
                 Rewrite rewrite) {
  const auto re = compile(pattern);
  Found found{*re, std::vector<re2::StringPiece>(1 + re->NumberOfCapturingGroups())};
  const re2::StringPiece whole(text);
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size() &&
         re->Match(whole, pos, text.size(), RE2::UNANCHORED, found.groups.data(),
                   static_cast<int>(found.groups.size()))) {
    const auto begin = static_cast<std::size_t>(found.groups[0].data() - text.data());
    const std::size_t end = begin + found.groups[0].size();
    out.append(text, pos, begin - pos);
    std::string replaced;
    if (rewrite(found, replaced)) {
      out += replaced;
      ++total;
    } else {
      out.append(text, begin, end - begin);
    }
    pos = end;
  }
  out.append(text, pos);
  return out;
}

// A pass that replaces a sensitive key's value: `before`, the key and `after`.
std::string key_pass(std::string_view pattern, const std::string& text, std::uint64_t& total,
                     const char* key_group, bool (*test)(std::string_view), std::string_view before,
                     std::string_view after) {
  return pass(pattern, text, total, [&](const Found& f, std::string& out) {
    const std::string_view key = f[key_group];
    if (!test(key)) return false;
    out.append(before).append(key).append(after);
    return true;
  });
}

std::pair<std::string, std::uint64_t> reference(std::string text, std::uint64_t total) {
  text = key_pass(R"re((?m)^(?P<k>[A-Za-z0-9_]+)\s*=\s*(?P<v>.+)$)re", text, total, "k", exact_test,
                  "", "=<SECRET>");
  text = key_pass(R"re((?P<k>[A-Za-z0-9_\-]+)"\s*:\s*"(?P<v>[^"\\]*(?:\\.[^"\\]*)*))re", text,
                  total, "k", upper_test, "", "\": \"<SECRET>");
  text = pass(R"re(([?&])([A-Za-z0-9_\-]+)=([^&#\s]+))re", text, total,
              [](const Found& f, std::string& out) {
                if (!upper_test(f[2])) return false;
                out.append(f[1]).append(f[2]).append("=<SECRET>");
                return true;
              });
  text = key_pass(R"re((?im)\$env:(?P<k>[A-Za-z_][A-Za-z0-9_]*)\s*=\s*"(?P<v>[^"]*)")re", text,
                  total, "k", upper_test, "$env:", "=\"<SECRET>\"");
  text = key_pass(R"re((?im)\$env:(?P<k>[A-Za-z_][A-Za-z0-9_]*)\s*=\s*'[^']*')re", text, total, "k",
                  upper_test, "$env:", "='<SECRET>'");
  text = key_pass(
      R"re((?m)^\s*export\s+(?P<k>[A-Za-z_][A-Za-z0-9_]*)\s*=\s*(?:"(?P<v1>[^"]*)"|'(?P<v2>[^']*)'|(?P<v3>[^\r\n#]+))\s*$)re",
      text, total, "k", upper_test, "export ", "=\"<SECRET>\"");
  text = pass(R"re((?m)^\s*"(?P<k>[^"]+)"="(?P<v>[^"]*)"\s*$)re", text, total,
              [](const Found& f, std::string& out) {
                const std::string_view key = f["k"];
                const std::string l = lower(key);
                const char* placeholder = l.find("email") != std::string::npos   ? "<EMAIL>"
                                          : l.find("phone") != std::string::npos ? "<PHONE>"
                                          : upper_test(key)                      ? "<SECRET>"
                                                                                 : nullptr;
                if (placeholder == nullptr) return false;
                out.append("\"").append(key).append("\"=\"").append(placeholder).append("\"");
                return true;
              });
  text = pass(
      R"re((?s)variable\s+"(?P<name>[A-Za-z0-9_\-]+)"\s*\{[^}]*?default\s*=\s*"[^"]*"[^}]*\})re",
      text, total, [](const Found& f, std::string& out) {
        if (!sensitive_name(f["name"])) return false;
        const auto inner = compile(R"re(default\s*=\s*\"[^\"]*\")re");
        const std::string_view block = f[0];
        re2::StringPiece first;
        if (!inner->Match(block, 0, block.size(), RE2::UNANCHORED, &first, 1)) {
          out.append(block);
          return true;
        }
        const auto at = static_cast<std::size_t>(first.data() - block.data());
        out.append(block.substr(0, at))
            .append("default = \"<SECRET>\"")
            .append(block.substr(at + first.size()));
        return true;
      });
  text = pass(R"re((?im)ConvertTo-SecureString\s*"[^"]+"\s*-AsPlainText\b[^\r\n]*)re", text, total,
              [](const Found&, std::string& out) {
                out.append("ConvertTo-SecureString \"<SECRET>\" -AsPlainText");
                return true;
              });
  text = pass(
      R"re((?i)\b(?P<k>(?:secret|api[_-]?key|token|bearer|passwd|password|auth(?:orization)?|key))\b\s*(?P<sep>[:=])\s*(?P<v>[^\s,;]+))re",
      text, total, [](const Found& f, std::string& out) {
        out.append(f["k"]).append(f["sep"]).append("<SECRET>");
        return true;
      });
  return {std::move(text), total};
}

// ---- Checks ----

std::string ascii_bytes(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x80) out += c;
  }
  return out;
}

void check_against_reference(const std::string& text) {
  std::uint32_t total = 7;
  const std::string got = engine::redact_key_values(text, total);
  const auto [want, want_total] = reference(text, 7);
  fuzz::check(got == want && total == want_total, "the passes = the reference",
              text + "\n--- passes (" + std::to_string(total) + ") ---\n" + got +
                  "\n--- reference (" + std::to_string(want_total) + ") ---\n" + want);
}

std::pair<std::string, std::uint32_t> answer(const std::string& text) {
  std::uint32_t total = 7;
  std::string out = engine::redact_key_values(text, total);
  fuzz::check(fuzz::valid_utf8(out), "the output is valid UTF-8", text);
  fuzz::check(total >= 7, "the count only grows", text);
  fuzz::check(total > 7 || out == text, "an unchanged count leaves the text", text);
  return {std::move(out), total};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string previous_text;
  static std::pair<std::string, std::uint32_t> previous_answer;
  static bool have_previous = false;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_against_reference(ascii_bytes(bytes));
  const std::string text = sanitize_utf8(bytes);
  const auto fresh = fuzz::on_fresh_thread([&] { return answer(text); });
  fuzz::check(answer(text) == fresh, "the same answer here as on a fresh thread", text);
  fuzz::check(answer(text) == fresh, "the same answer the second time", text);
  if (have_previous) {
    const std::string both = previous_text + "\n--- then ---\n" + text;
    fuzz::check(answer(previous_text) == previous_answer,
                "the previous input's answer after this input", both);
    fuzz::check(answer(text) == fresh, "the same answer after the previous input", both);
  }
  previous_text = text;
  previous_answer = fresh;
  have_previous = true;
  return 0;
}
