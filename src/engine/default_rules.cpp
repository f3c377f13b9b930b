#include "engine/default_rules.hpp"

#include <string>

namespace hg::engine {
namespace {

// The host with its dots escaped for use inside a pattern.
std::string escaped_host(std::string_view host) {
  std::string out;
  for (char c : host) {
    if (c == '.') out += '\\';
    out += c;
  }
  return out;
}

Rule rule(std::string name, std::string pattern, std::uint32_t priority,
          std::string replacement = "<SECRET>") {
  return Rule{std::move(name), std::move(pattern), std::move(replacement), false, priority};
}

}  // namespace

std::vector<Rule> default_rules() {
  const std::string host = escaped_host(SLACK_WEBHOOK_HOST);
  std::vector<Rule> r;
  r.reserve(31);
  r.push_back(
      rule("github_token", R"(\b(?:ghp_[A-Za-z0-9]{20,80}|github_pat_[A-Za-z0-9_]{20,})\b)", 10));
  r.push_back(rule("stripe_key", R"(\bsk_(?:live|test)_[A-Za-z0-9_\-]{8,}\b)", 10));
  r.push_back(rule("stripe_webhook", R"(\bwhsec_[A-Za-z0-9]{8,}\b)", 10));
  r.push_back(rule("google_api_key", R"(\bAIza[0-9A-Za-z\-_]{20,50}\b)", 10));
  r.push_back(rule("openai_key", R"(\bsk-(?:proj-)?[A-Za-z0-9_\-]{16,}\b)", 10));
  r.push_back(rule("sendgrid", R"(\bSG\.[A-Za-z0-9_\-]+\.[A-Za-z0-9_\-]+\b)", 10));
  r.push_back(rule("slack_webhook_full",
                   "https://" + host + R"(/services/[A-Z0-9]+/[A-Z0-9]+/[A-Za-z0-9]+)", 10));
  r.push_back(rule("slack_domain_partial", "https?://" + host + R"([^\s]*)", 12));
  r.push_back(rule("aws_access_key", R"(\bAKIA[0-9A-Z]{16}\b)", 12));
  r.push_back(rule("aws_secret_key", R"(\b[A-Za-z0-9/+=]{40}\b)", 12));
  r.push_back(rule("jwt", R"(\beyJ[a-zA-Z0-9_\-]+\.[a-zA-Z0-9_\-]+\.[a-zA-Z0-9_\-]+\b)", 15));
  r.push_back(rule("auth_bearer_header", R"((?i)Authorization\s*:\s*Bearer\s+[A-Za-z0-9._\-]+)", 14,
                   "Authorization: <SECRET>"));
  r.push_back(rule("basic_auth_url", R"(https?://[^\s:/]+:[^\s/@]+@[^\s]+)", 15));
  r.push_back(
      rule("scheme_auth_url", R"([A-Za-z][A-Za-z0-9+\-.]*://[^\s:/]+:[^\s/@]+@[^\s]+)", 15));
  r.push_back(rule(
      "uuid",
      R"(\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-5][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}\b)",
      30, "<ID>"));
  r.push_back(rule("pem_openSSH",
                   "(?s)-----BEGIN OPENSSH PRIVATE KEY-----.*-----END OPENSSH PRIVATE KEY-----",
                   20));
  r.push_back(
      rule("pem_rsa", "(?s)-----BEGIN RSA PRIVATE KEY-----.*-----END RSA PRIVATE KEY-----", 20));
  r.push_back(rule("pgp_private",
                   "(?s)-----BEGIN PGP PRIVATE KEY BLOCK-----.*-----END PGP PRIVATE KEY BLOCK-----",
                   20));
  r.push_back(rule("base64_blob", R"(\b[A-Za-z0-9+/=]{20,}\b)", 40));
  r.push_back(rule("k8s_secret_b64", R"((?m)^\s*[A-Za-z0-9_]+:\s*[A-Za-z0-9+/=]{12,}\s*$)", 41));
  r.push_back(rule(
      "inline_sensitive_kv",
      R"((?i)\b(secret|api[_-]?key|token|bearer|passwd|password|auth(?:orization)?)\b\s*([:=])\s*([^\s,;]{4,}))",
      44, "$1$2<SECRET>"));
  r.push_back(rule(
      "generic_secret",
      R"((?i)\b(secret|api[_-]?key|token|bearer|passwd|password|auth(?:orization)?)\b\s*([:=])\s*(?:['"])?([^\s'"]{8,})(?:['"])?)",
      45, "$1$2<SECRET>"));
  r.push_back(
      rule("azure_conn_str", R"((?i)\bEndpoint=[^;]+;[^;]*SharedAccessKey=[^;\s]+[^\r\n]*)", 46));
  r.push_back(rule("pii_address_label",
                   "(?im)\\b(address|addr|street|strasse|stra\xC3\x9F"
                   "e)\\s*[:=]\\s*[^\\r\\n]+",
                   58, "<ADDRESS>"));
  r.push_back(rule("iban_ch", R"(\bCH\d{2}[ \d]{15,}\b)", 55, "<IBAN>"));
  r.push_back(rule("credit_card", R"(\b(?:\d[ -]?){13,19}\b)", 60, "<CC>"));
  r.push_back(rule("avs_ahv", R"(\b756\.\d{4}\.\d{4}\.\d{2}\b)", 60, "<NATIONAL_ID>"));
  r.push_back(rule("email", R"((?i)\b[ A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b)", 90, "<EMAIL>"));
  r.push_back(rule("ipv4", R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)", 90, "<IPV4>"));
  r.push_back(rule(
      "phone",
      R"((?i)(^|[^A-Za-z0-9])((?:\+\d{1,3}[\s\-]?)?(?:\(?\d{2,4}\)?[\s\-]?){2,}\d{2,})([^A-Za-z0-9]|$))",
      90, "$1<PHONE>$3"));
  r.push_back(rule("cloudflare", R"(\bcf_[A-Za-z0-9_\-]{8,}\b)", 95));
  return r;
}

}  // namespace hg::engine
