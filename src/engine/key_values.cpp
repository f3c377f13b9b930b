// The ten key-value passes. Each pass walks its matches once, copies the text between them and
// writes a literal replacement for the matches whose key is sensitive.
#include "engine/key_values.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/saturating.hpp"
#include "base/utf8.hpp"
#include "engine/regex.hpp"

namespace hg::engine {

namespace {

using RegexPtr = std::shared_ptr<const Regex>;

// The patterns are constants; one that does not compile is a defect of this file.
RegexPtr compile_fixed(std::string_view pattern) {
  auto compiled = Regex::compile(pattern);
  if (!compiled) {
    std::fprintf(stderr, "[key_values] fixed pattern failed to compile: %s\n",
                 compiled.error().c_str());
    std::abort();
  }
  return std::move(compiled).value();
}

int group_of(const Regex& re, std::string_view name) {
  const int index = re.group_index(name);
  if (index < 0) {
    std::fprintf(stderr, "[key_values] missing group %.*s\n", static_cast<int>(name.size()),
                 name.data());
    std::abort();
  }
  return index;
}

struct Patterns {
  RegexPtr dotenv = compile_fixed(R"re((?m)^(?P<k>[A-Za-z0-9_]+)\s*=\s*(?P<v>.+)$)re");
  RegexPtr json =
      compile_fixed(R"re((?P<k>[A-Za-z0-9_\-]+)"\s*:\s*"(?P<v>[^"\\]*(?:\\.[^"\\]*)*))re");
  RegexPtr query = compile_fixed(R"re(([?&])([A-Za-z0-9_\-]+)=([^&#\s]+))re");
  RegexPtr ps_double =
      compile_fixed(R"re((?im)\$env:(?P<k>[A-Za-z_][A-Za-z0-9_]*)\s*=\s*"(?P<v>[^"]*)")re");
  RegexPtr ps_single =
      compile_fixed(R"re((?im)\$env:(?P<k>[A-Za-z_][A-Za-z0-9_]*)\s*=\s*'[^']*')re");
  RegexPtr shell_export = compile_fixed(
      R"re((?m)^\s*export\s+(?P<k>[A-Za-z_][A-Za-z0-9_]*)\s*=\s*(?:"(?P<v1>[^"]*)"|'(?P<v2>[^']*)'|(?P<v3>[^\r\n#]+))\s*$)re");
  RegexPtr quoted_pair = compile_fixed(R"re((?m)^\s*"(?P<k>[^"]+)"="(?P<v>[^"]*)"\s*$)re");
  RegexPtr terraform = compile_fixed(
      R"re((?s)variable\s+"(?P<name>[A-Za-z0-9_\-]+)"\s*\{[^}]*?default\s*=\s*"[^"]*"[^}]*\})re");
  RegexPtr terraform_default = compile_fixed(R"re(default\s*=\s*"[^"]*")re");
  RegexPtr secure_string =
      compile_fixed(R"re((?im)ConvertTo-SecureString\s*"[^"]+"\s*-AsPlainText\b[^\r\n]*)re");
  RegexPtr generic = compile_fixed(
      R"re((?i)\b(?P<k>(?:secret|api[_-]?key|token|bearer|passwd|password|auth(?:orization)?|key))\b\s*(?P<sep>[:=])\s*(?P<v>[^\s,;]+))re");

  int ps_double_k = group_of(*ps_double, "k");
  int ps_single_k = group_of(*ps_single, "k");
  int shell_export_k = group_of(*shell_export, "k");
  int quoted_pair_k = group_of(*quoted_pair, "k");
  int terraform_name = group_of(*terraform, "name");
};

// Compiled once per process; RE2 objects are safe to share between threads for matching.
// Never destroyed: detached tail workers may still be redacting while the process exits.
const Patterns& patterns() {
  static const Patterns* p = new Patterns();
  return *p;
}

bool in_keys_exact(std::string_view key) { return KEYS().count(std::string(key)) != 0; }

bool in_keys_upper(std::string_view key) { return KEYS().count(ascii_upper(key)) != 0; }

bool sensitive_exact(std::string_view key) { return in_keys_exact(key) || is_sensitive_key(key); }

bool sensitive_upper(std::string_view key) { return in_keys_upper(key) || is_sensitive_key(key); }

// The text being redacted, its byte statistics and a spare buffer that the passes take turns
// to write into.
struct Subject {
  std::string& text;
  TextFacts& facts;
  std::string spare;
};

// One pass over the subject through the regex layer's rewrite walk (Regex::rewrite): a match
// that replace(m) picks is rewritten by write(m, out), the others stay as they are.
template <class Replace, class Write>
void run_pass(const Regex& re, Subject& subject, std::uint32_t& total, bool want_groups,
              Replace&& replace, Write&& write) {
  if (!re.may_match(subject.facts)) return;  // most passes end here, on a short text
  const std::size_t n =
      re.rewrite(subject.text, &subject.facts, want_groups, subject.spare, replace, write);
  if (n == 0) return;
  subject.text.swap(subject.spare);
  total = add_saturating(total, n);
}

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The longest start of `s` made of bytes for which in(c) holds.
template <class In>
std::string_view leading(std::string_view s, In in) {
  std::size_t n = 0;
  while (n < s.size() && in(s[n])) ++n;
  return s.substr(0, n);
}

// Where the key of a match without group searches is, by the pattern's shape.
// dotenv: the match's run of [A-Za-z0-9_], which white space or "=" ends.
std::string_view dotenv_key(std::string_view match) { return leading(match, is_word_byte); }
// JSON: the key has no quote and a quote follows it.
std::string_view json_key(std::string_view match) {
  return leading(match, [](char c) { return c != '"'; });
}
// Query: "?" or "&", then the key, which has no "=" and which "=" follows.
std::string_view query_key(std::string_view match) {
  return leading(match.substr(1), [](char c) { return c != '='; });
}

// A pass that replaces a sensitive key's value and keeps the key. The key is a named group, or
// (group null) is read off the match by key_of, which spares the search for groups on every
// match, most of which are kept. The replacement is `prefix`, the key and `suffix`; an empty
// prefix keeps the match's own text before the key.
struct KeyPass {
  RegexPtr Patterns::*re;
  int Patterns::*group;
  std::string_view (*key_of)(std::string_view match);
  bool (*sensitive)(std::string_view key);
  std::string_view prefix;
  std::string_view suffix;
};

// The first six passes, in the order they run.
constexpr KeyPass kKeyPasses[] = {
    {&Patterns::dotenv, nullptr, dotenv_key, sensitive_exact, "", "=<SECRET>"},
    {&Patterns::json, nullptr, json_key, sensitive_upper, "", "\": \"<SECRET>"},
    {&Patterns::query, nullptr, query_key, sensitive_upper, "", "=<SECRET>"},
    {&Patterns::ps_double, &Patterns::ps_double_k, nullptr, sensitive_upper,
     "$env:", "=\"<SECRET>\""},
    {&Patterns::ps_single, &Patterns::ps_single_k, nullptr, sensitive_upper,
     "$env:", "='<SECRET>'"},
    {&Patterns::shell_export, &Patterns::shell_export_k, nullptr, sensitive_upper, "export ",
     "=\"<SECRET>\""},
};

void pass_key(const Patterns& p, const KeyPass& pass, Subject& subject, std::uint32_t& total) {
  const bool by_group = pass.group != nullptr;
  std::string_view key;  // of the match just picked
  run_pass(
      *(p.*pass.re), subject, total, by_group,
      [&](const Match& m) {
        key = by_group ? m.groups[p.*pass.group] : pass.key_of(m.groups[0]);
        return pass.sensitive(key);
      },
      [&](const Match& m, std::string& out) {
        const std::string_view match = m.groups[0];
        if (pass.prefix.empty()) {
          out.append(
              match.substr(0, static_cast<std::size_t>(key.data() - match.data()) + key.size()));
        } else {
          out.append(pass.prefix);
          out.append(key);
        }
        out.append(pass.suffix);
      });
}

void pass_quoted_pair(const Patterns& p, Subject& subject, std::uint32_t& total) {
  std::string_view key;  // of the match just picked, and its placeholder
  std::string_view placeholder;
  run_pass(
      *p.quoted_pair, subject, total, true,
      [&](const Match& m) {
        key = m.groups[p.quoted_pair_k];
        const std::string lower = ascii_lower(key);
        if (lower.find("email") != std::string::npos) {
          placeholder = "<EMAIL>";
        } else if (lower.find("phone") != std::string::npos) {
          placeholder = "<PHONE>";
        } else if (sensitive_upper(key)) {
          placeholder = "<SECRET>";
        } else {
          return false;
        }
        return true;
      },
      [&](const Match&, std::string& out) {
        out += '"';
        out.append(key);
        out += "\"=\"";
        out.append(placeholder);
        out += '"';
      });
}

void pass_terraform(const Patterns& p, Subject& subject, std::uint32_t& total) {
  run_pass(
      *p.terraform, subject, total, true,
      [&](const Match& m) { return is_sensitive_key(m.groups[p.terraform_name]); },
      [&](const Match& m, std::string& out) {
        // Only the first default of the block is blanked; the rest stays as written.
        std::string block;
        if (p.terraform_default->replace_first_literal(m.groups[0], "default = \"<SECRET>\"",
                                                       block)) {
          out += block;
        } else {
          out.append(m.groups[0]);
        }
      });
}

void pass_secure_string(const Patterns& p, Subject& subject, std::uint32_t& total) {
  run_pass(
      *p.secure_string, subject, total, false, [](const Match&) { return true; },
      [](const Match&, std::string& out) {
        out.append("ConvertTo-SecureString \"<SECRET>\" -AsPlainText");
      });
}

void pass_generic(const Patterns& p, Subject& subject, std::uint32_t& total) {
  run_pass(
      *p.generic, subject, total, false, [](const Match&) { return true; },
      [](const Match& m, std::string& out) {
        // The key is made of letters, "_" and "-"; white space, ":" or "=" follows it, and the
        // separator is the first ":" or "=" after it.
        const std::string_view match = m.groups[0];
        const std::string_view key = leading(match, [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
        });
        out.append(key);
        out += match[match.find_first_of(":=", key.size())];
        out += "<SECRET>";
      });
}

}  // namespace

const std::unordered_set<std::string>& KEYS() {
  // Never destroyed, like the patterns above.
  static const auto* keys = new std::unordered_set<std::string>([] {
    std::unordered_set<std::string> s;
    s.reserve(36);
    for (const char* name : {"AWS_ACCESS_KEY_ID",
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
                             "SSN"}) {
      s.emplace(name);
    }
    return s;
  }());
  return *keys;
}

bool is_sensitive_key(std::string_view key) {
  const std::string l = ascii_lower(key);
  const std::string_view lv = l;
  for (std::string_view word : {"password", "passwd", "secret", "token"}) {
    if (lv.find(word) != std::string_view::npos) return true;
  }
  return lv == "auth" || lv == "key" || lv.ends_with("_key");
}

std::string redact_key_values(std::string_view text, std::uint32_t& total) {
  std::string s(text);
  TextFacts facts(s);
  redact_key_values_in_place(s, facts, total);
  return s;
}

void redact_key_values_in_place(std::string& text, TextFacts& facts, std::uint32_t& total) {
  const Patterns& p = patterns();
  Subject s{text, facts, {}};
  for (const KeyPass& pass : kKeyPasses) pass_key(p, pass, s, total);
  pass_quoted_pair(p, s, total);
  pass_terraform(p, s, total);
  pass_secure_string(p, s, total);
  pass_generic(p, s, total);
}

}  // namespace hg::engine
