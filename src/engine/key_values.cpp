// The ten key-value passes. Each pass walks its matches once, copies the text between them and
// writes a literal replacement for the matches whose key is sensitive.
#include "engine/key_values.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/utf8.hpp"
#include "engine/redact.hpp"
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

bool sensitive_upper(std::string_view key) { return in_keys_upper(key) || is_sensitive_key(key); }

// The text being redacted and its byte statistics, which let a pass that cannot match
// return at once.
struct Subject {
  bool may_match(const Regex& re) const { return re.may_match(facts); }
  void changed() { facts.update(text); }

  std::string& text;
  TextFacts& facts;
  std::string spare;  // the buffer of an earlier version of the text, reused for the next
};

// One pass over `text`. decide(match, replacement) appends the replacement and returns true
// when the match is to be replaced; otherwise the match is copied unchanged. Without any
// replacement `text` is left as it is, without a copy.
// With want_groups false only groups[0] is filled: the passes whose key can be read off the
// match itself skip the costlier search for groups on every match, most of which are kept.
template <class Decide>
void run_pass(const Regex& re, Subject& subject, std::uint32_t& total, bool want_groups,
              Decide&& decide) {
  if (!subject.may_match(re)) return;
  std::string& text = subject.text;
  std::optional<TextFacts> next;  // facts of `out`, kept up piece by piece
  std::string& out = subject.spare;
  std::string replacement;
  bool changed = false;
  std::size_t copied = 0;
  std::uint64_t replaced = 0;
  re.for_each_match(text, subject.facts, want_groups, [&](const Match& m) {
    replacement.clear();
    if (!decide(m, replacement)) return true;
    if (!changed) {
      out.clear();
      out.reserve(text.size());
      changed = true;
      if (subject.facts.known()) next = subject.facts;
    }
    out.append(text, copied, m.begin - copied);
    const std::size_t mark = out.size();
    out += replacement;
    if (next) next->replaced(std::string_view(text).substr(m.begin, m.end - m.begin), out, mark);
    copied = m.end;
    ++replaced;
    return true;
  });
  if (!changed) return;
  out.append(text, copied, std::string::npos);
  text.swap(out);
  if (next) {
    next->finish(text);
    subject.facts = *next;
  } else {
    subject.changed();
  }
  total = add_saturating(total, replaced);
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

void pass_dotenv(const Patterns& p, Subject& subject, std::uint32_t& total) {
  run_pass(*p.dotenv, subject, total, false, [&](const Match& m, std::string& r) {
    // The key is the match's run of [A-Za-z0-9_], which white space or "=" ends.
    const std::string_view key = leading(m.groups[0], is_word_byte);
    if (!in_keys_exact(key) && !is_sensitive_key(key)) return false;
    r.append(key);
    r += "=<SECRET>";
    return true;
  });
}

void pass_json(const Patterns& p, Subject& subject, std::uint32_t& total) {
  run_pass(*p.json, subject, total, false, [&](const Match& m, std::string& r) {
    // The key has no quote and a quote follows it.
    const std::string_view key = leading(m.groups[0], [](char c) { return c != '"'; });
    if (!sensitive_upper(key)) return false;
    r.append(key);
    r += "\": \"<SECRET>";
    return true;
  });
}

void pass_query(const Patterns& p, Subject& subject, std::uint32_t& total) {
  run_pass(*p.query, subject, total, false, [&](const Match& m, std::string& r) {
    // "?" or "&", then the key, which has no "=" and which "=" follows.
    const std::string_view match = m.groups[0];
    const std::string_view key = leading(match.substr(1), [](char c) { return c != '='; });
    if (!sensitive_upper(key)) return false;
    r += match[0];
    r.append(key);
    r += "=<SECRET>";
    return true;
  });
}

void pass_ps_double(const Patterns& p, Subject& subject, std::uint32_t& total) {
  run_pass(*p.ps_double, subject, total, true, [&](const Match& m, std::string& r) {
    const std::string_view key = m.groups[p.ps_double_k];
    if (!sensitive_upper(key)) return false;
    r += "$env:";
    r.append(key);
    r += "=\"<SECRET>\"";
    return true;
  });
}

void pass_ps_single(const Patterns& p, Subject& subject, std::uint32_t& total) {
  run_pass(*p.ps_single, subject, total, true, [&](const Match& m, std::string& r) {
    const std::string_view key = m.groups[p.ps_single_k];
    if (!sensitive_upper(key)) return false;
    r += "$env:";
    r.append(key);
    r += "='<SECRET>'";
    return true;
  });
}

void pass_export(const Patterns& p, Subject& subject, std::uint32_t& total) {
  run_pass(*p.shell_export, subject, total, true, [&](const Match& m, std::string& r) {
    const std::string_view key = m.groups[p.shell_export_k];
    if (!sensitive_upper(key)) return false;
    r += "export ";
    r.append(key);
    r += "=\"<SECRET>\"";
    return true;
  });
}

void pass_quoted_pair(const Patterns& p, Subject& subject, std::uint32_t& total) {
  run_pass(*p.quoted_pair, subject, total, true, [&](const Match& m, std::string& r) {
    const std::string_view key = m.groups[p.quoted_pair_k];
    const std::string lower = ascii_lower(key);
    std::string_view placeholder;
    if (lower.find("email") != std::string::npos) {
      placeholder = "<EMAIL>";
    } else if (lower.find("phone") != std::string::npos) {
      placeholder = "<PHONE>";
    } else if (sensitive_upper(key)) {
      placeholder = "<SECRET>";
    } else {
      return false;
    }
    r += '"';
    r.append(key);
    r += "\"=\"";
    r.append(placeholder);
    r += '"';
    return true;
  });
}

void pass_terraform(const Patterns& p, Subject& subject, std::uint32_t& total) {
  run_pass(*p.terraform, subject, total, true, [&](const Match& m, std::string& r) {
    if (!is_sensitive_key(m.groups[p.terraform_name])) return false;
    // Only the first default of the block is blanked; the rest of the block stays as written.
    if (!p.terraform_default->replace_first_literal(m.groups[0], "default = \"<SECRET>\"", r)) {
      r.append(m.groups[0]);
    }
    return true;
  });
}

void pass_secure_string(const Patterns& p, Subject& subject, std::uint32_t& total) {
  // Counting the matches and replacing them walk the same matches, so one walk does both.
  const std::size_t n = p.secure_string->replace_all(
      subject.text, subject.facts, "ConvertTo-SecureString \"<SECRET>\" -AsPlainText",
      subject.spare);
  if (n == 0) return;
  total = add_saturating(total, n);
  subject.text.swap(subject.spare);
}

void pass_generic(const Patterns& p, Subject& subject, std::uint32_t& total) {
  run_pass(*p.generic, subject, total, false, [&](const Match& m, std::string& r) {
    // The key is made of letters, "_" and "-"; white space, ":" or "=" follows it, and the
    // separator is the first ":" or "=" after it.
    const std::string_view match = m.groups[0];
    const std::string_view key = leading(match, [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
    });
    r.append(key);
    r += match[match.find_first_of(":=", key.size())];
    r += "<SECRET>";
    return true;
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
  pass_dotenv(p, s, total);
  pass_json(p, s, total);
  pass_query(p, s, total);
  pass_ps_double(p, s, total);
  pass_ps_single(p, s, total);
  pass_export(p, s, total);
  pass_quoted_pair(p, s, total);
  pass_terraform(p, s, total);
  pass_secure_string(p, s, total);
  pass_generic(p, s, total);
}

}  // namespace hg::engine
