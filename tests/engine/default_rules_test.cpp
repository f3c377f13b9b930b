#include "engine/default_rules.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/rules_state.hpp"

namespace hg::engine {
namespace {

const RuleSet& builtin() {
  static const RuleSet set = compile_rules(default_rules());
  return set;
}

const CompiledRule& rule_named(const std::string& name) {
  for (const auto& r : builtin()) {
    if (r.name == name) return r;
  }
  ADD_FAILURE() << "no rule " << name;
  static const CompiledRule none;
  return none;
}

// The compiled built-in rules by themselves, in their applied order.
std::string apply_rules(std::string text) {
  std::string scratch;
  for (const auto& r : builtin()) {
    if (r.regex->replace_all(text, r.replacement, scratch) > 0) text.swap(scratch);
  }
  return text;
}

TEST(DefaultRules, AllCompileSilentlyIntoTheAppliedOrder) {
  testing::internal::CaptureStderr();
  const RuleSet set = compile_rules(default_rules());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::vector<std::pair<std::string, unsigned>> expected = {
      {"github_token", 10},
      {"stripe_key", 10},
      {"stripe_webhook", 10},
      {"google_api_key", 10},
      {"openai_key", 10},
      {"sendgrid", 10},
      {"slack_webhook_full", 10},
      {"slack_domain_partial", 12},
      {"aws_access_key", 12},
      {"aws_secret_key", 12},
      {"auth_bearer_header", 14},
      {"jwt", 15},
      {"basic_auth_url", 15},
      {"scheme_auth_url", 15},
      {"pem_openSSH", 20},
      {"pem_rsa", 20},
      {"pgp_private", 20},
      {"uuid", 30},
      {"base64_blob", 40},
      {"k8s_secret_b64", 41},
      {"inline_sensitive_kv", 44},
      {"generic_secret", 45},
      {"azure_conn_str", 46},
      {"iban_ch", 55},
      {"pii_address_label", 58},
      {"credit_card", 60},
      {"avs_ahv", 60},
      {"email", 90},
      {"ipv4", 90},
      {"phone", 90},
      {"cloudflare", 95},
  };
  ASSERT_EQ(set.size(), expected.size());
  for (std::size_t i = 0; i < set.size(); ++i) {
    EXPECT_EQ(set[i].name, expected[i].first) << i;
    EXPECT_EQ(set[i].priority, expected[i].second) << i;
  }
}

TEST(DefaultRules, FreshListOnEveryCall) {
  auto a = default_rules();
  a[0].pattern = "changed";
  a.pop_back();
  const auto b = default_rules();
  ASSERT_EQ(b.size(), 31u);
  EXPECT_NE(b[0].pattern, "changed");
  for (const auto& r : b) EXPECT_FALSE(r.case_insensitive) << r.name;
}

struct RuleCase {
  const char* rule;
  const char* hit;
  const char* miss;
};

TEST(DefaultRules, EachRuleMatchesItsShapeOnly) {
  const RuleCase cases[] = {
      {"github_token", "ghp_1234567890abcdefghijABCDEFGHIJ123456", "ghp_tooshort123"},
      {"github_token", "github_pat_11ABCDEFG0123456789_abcdefghijklmn", "github_pat_short"},
      {"stripe_key", "sk_live_abcdefgh12", "sk_prod_abcdefgh12"},
      {"stripe_key", "sk_test_ABC-def_123", "sk_test_abc"},
      {"stripe_webhook", "whsec_abcdefgh12", "whsec_abc"},
      {"google_api_key", "AIzaSyA1234567890abcdefghijklmnopqrstuv", "AIzaShort"},
      {"openai_key", "sk-proj-abcdefghijklmnop1234", "sk-short"},
      {"openai_key", "sk-abcdefghijklmnopqr", "sk_abcdefghijklmnopqr"},
      {"sendgrid", "SG.abc_def.ghi-jkl", "SG-abc.def"},
      {"slack_webhook_full", "https://hooks.slack.com/services/T000/B000/abcXYZ",
       "https://hooks.slack.com/services/t000/b000/abc"},
      {"slack_domain_partial", "http://hooks.slack.com/anything", "https://hooksXslack.com/x"},
      {"aws_access_key", "AKIAIOSFODNN7EXAMPLE", "AKIAIOSFODNN7EXAMPL"},
      {"aws_secret_key", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
       "wJalrXUtnFEMIK7MDENGbPxRfiCYEXAMPLEKEYxxxx"},
      {"jwt", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig_part-1", "eyJonlyone.part"},
      {"auth_bearer_header", "authorization : bearer abc.def", "Authorization: Basic abc"},
      {"basic_auth_url", "https://user:pass@host/x", "https://host/x@y"},
      {"scheme_auth_url", "postgres://user:pw@db:5432/app", "postgres://db:5432/app"},
      {"uuid", "123e4567-e89b-42d3-a456-426614174000", "123e4567-e89b-02d3-a456-426614174000"},
      {"uuid", "123E4567-E89B-52D3-B456-426614174000", "123e4567-e89b-42d3-c456-426614174000"},
      {"pem_openSSH",
       "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbg==\n-----END OPENSSH PRIVATE KEY-----",
       "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbg=="},
      {"pem_rsa", "-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----",
       "-----BEGIN PUBLIC KEY-----\nMIIE\n-----END PUBLIC KEY-----"},
      {"pgp_private",
       "-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOY\n-----END PGP PRIVATE KEY BLOCK-----",
       "-----BEGIN PGP PUBLIC KEY BLOCK-----\nmQ\n-----END PGP PUBLIC KEY BLOCK-----"},
      {"base64_blob", "QUJDREVGR0hJSktMTU5PUFFSU1RVVg", "c2hvcnQ+YmFzZTY0"},
      {"k8s_secret_b64", "  password: c2VjcmV0cGFzc3dvcmQ=", "password: c2hvcnQ"},
      {"inline_sensitive_kv", "token=abcd", "token=abc"},
      {"generic_secret", "password: \"hunter22\"", "password=short"},
      {"azure_conn_str",
       "Endpoint=sb://x.servicebus.windows.net/;SharedAccessKey=abc=;EntityPath=q",
       "Endpoint=sb://x;NoKey=1"},
      {"pii_address_label",
       "Stra\xC3\x9F"
       "e: Hauptstrasse 1",
       "addresses: none"},
      {"iban_ch", "CH93 0076 2011 6238 5295 7", "CH93 0076"},
      {"credit_card", "4111 1111 1111 1111", "4111 1111"},
      {"avs_ahv", "756.1234.5678.97", "757.1234.5678.97"},
      {"email", "john.doe@example.com", "john@localhost"},
      {"ipv4", "192.168.1.1", "192.168.1"},
      {"phone", "+41 79 123 45 67", "call me maybe"},
      {"cloudflare", "cf_abcdefgh1234", "cf_short"},
  };
  for (const auto& c : cases) {
    const auto& r = rule_named(c.rule);
    ASSERT_TRUE(r.regex) << c.rule;
    EXPECT_EQ(r.regex->count(c.hit), 1u) << c.rule << " should match " << c.hit;
    EXPECT_EQ(r.regex->count(c.miss), 0u) << c.rule << " should not match " << c.miss;
  }
}

struct ApplyCase {
  const char* input;
  const char* expected;
};

TEST(DefaultRules, AppliedInOrderLaterRulesSeeEarlierPlaceholders) {
  const ApplyCase cases[] = {
      // The bearer header goes first; inline_sensitive_kv then re-matches its placeholder.
      {"Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl",
       "Authorization:<SECRET>"},
      // The space in email's first class takes the preceding words along; a colon stops it.
      {"mail john doe@example.com now", "<EMAIL> now"},
      {"contact: jane@example.org", "contact: <EMAIL>"},
      // The trailing space before a word is part of the card and IBAN matches.
      {"card 4111 1111 1111 1111 ok", "card <CC>ok"},
      {"iban CH93 0076 2011 6238 5295 7 ok", "iban <IBAN>ok"},
      // A run longer than 40 is left to base64_blob; trailing '=' stays behind.
      {"k wJalrXUtnFEMIK7MDENGbPxRfiCYEXAMPLEKEYxxxx", "k <SECRET>"},
      {"blob QUJDREVGR0hJSktMTU5PUFFSU1RVVg==", "blob <SECRET>=="},
      // A date between non-alphanumerics is taken for a phone number.
      {"on 2024-01-15 we", "on <PHONE> we"},
      {"(+41 79 123 45 67)", "(<PHONE>)"},
      {"ip 10.0.0.1 and uuid 123e4567-e89b-42d3-a456-426614174000", "ip <IPV4> and uuid <ID>"},
  };
  for (const auto& c : cases) EXPECT_EQ(apply_rules(c.input), c.expected) << c.input;
}

TEST(DefaultRules, K8sSecretLineTakesSurroundingBlankLines) {
  EXPECT_EQ(apply_rules("data:\n\n\n  tls: c2VjcmV0cGFzc3dvcmQ=\n\nnext"), "data:\n<SECRET>\nnext");
  EXPECT_EQ(apply_rules("a\n  tls: c2VjcmV0cGFzc3dvcmQ=\n"), "a\n<SECRET>");
}

}  // namespace
}  // namespace hg::engine
