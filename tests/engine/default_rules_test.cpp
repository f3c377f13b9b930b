// The built-in rules: their applied order, one table of texts each rule must redact and near
// misses it must leave, and how later rules see what earlier ones wrote.
#include "engine/default_rules.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/saturating.hpp"
#include "engine/key_values.hpp"
#include "engine/redact.hpp"
#include "engine/rules_state.hpp"
#include "support/regex_reference.hpp"

namespace hg::engine {
namespace {

using test_support::engine_matches;
using test_support::reference_matches;

const RuleSet& builtin() {
  static const RuleSet set = compile_rules(default_rules());
  return set;
}

const CompiledRule& rule_named(std::string_view name) {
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
  // A built-in rule that ignores case says so inline, at the head of its pattern.
  for (const Rule& r : default_rules()) EXPECT_FALSE(r.case_insensitive) << r.name;
}

// Where a row's `expected` and `total` come from.
enum class Level {
  // The whole redaction (key-value passes first, then every rule in its applied order), so a
  // redacting row may show other steps too and a near miss comes back unchanged with a count
  // of 0. A redacting row's text is matched once by its own rule's pattern, so every rule is
  // seen matching on these texts.
  whole,
  // The rule's own pattern and replacement alone: for an edge that other passes or rules would
  // rewrite before the rule could be seen refusing (or taking) it.
  pattern,
};

// Examples of the built-in rules: for every rule at least one text it must redact and one near
// miss it must leave, both for the whole redaction. The texts need no normalisation and start
// with no CSV header, so the redaction of each is the key-value passes followed by the rules.
// Non-ASCII neighbours show that \b is RE2's ASCII word boundary: a letter such as "é" is no
// word character to it.
struct RuleExample {
  const char* rule;
  std::string_view text;
  std::string_view expected;  // equal to `text` for a near miss
  std::uint32_t total;
  Level level = Level::whole;
};

constexpr RuleExample kRuleExamples[] = {
    {"github_token", "push with ghp_1234567890abcdefghijABCDEFGHIJ done", "push with <SECRET> done",
     1},
    {"github_token", "github_pat_11ABCDEFG0123456789_abcdefghijklmn", "<SECRET>", 1},
    {"github_token", "cl\xC3\xA9ghp_1234567890abcdefghijABCDEFGHIJ", "cl\xC3\xA9<SECRET>", 1},
    {"github_token", "ghp_short123", "ghp_short123", 0},
    {"github_token", "github_pat_short", "github_pat_short", 0},
    {"github_token", "GHP_1234567890abcdefghijABCDEFGHIJ", "GHP_1234567890abcdefghijABCDEFGHIJ", 0},

    {"stripe_key", "charge sk_live_4eC39HqLyjWDarjtT1zdp7dc now", "charge <SECRET> now", 1},
    {"stripe_key", "sk_test_ABC-def_123", "<SECRET>", 1},
    {"stripe_key", "sk_prod_4eC39HqLyjWD", "sk_prod_4eC39HqLyjWD", 0},
    {"stripe_key", "sk_test_abc", "sk_test_abc", 0},
    {"stripe_key", "SK_LIVE_4eC39HqLyjWD", "SK_LIVE_4eC39HqLyjWD", 0},

    {"stripe_webhook", "signing whsec_abcdefgh12345678.", "signing <SECRET>.", 1},
    {"stripe_webhook", "whsec_abc1234", "whsec_abc1234", 0},
    {"stripe_webhook", "WHSEC_abcdefgh1234", "WHSEC_abcdefgh1234", 0},

    {"google_api_key", "maps AIzaSyA1234567890abcdefghijklmnopqrstuv", "maps <SECRET>", 1},
    {"google_api_key", "AIzaShortKey12", "AIzaShortKey12", 0},

    {"openai_key", "sk-proj-abcdefghijklmnop1234", "<SECRET>", 1},
    {"openai_key", "key sk-abcdefghijklmnopqr.", "key <SECRET>.", 1},
    {"openai_key", "sk-abcdefghijklmno", "sk-abcdefghijklmno", 0},
    {"openai_key", "sk_abcdefghijklmnopqr", "sk_abcdefghijklmnopqr", 0},

    {"sendgrid", "mail via SG.abc_def.ghi-jkl", "mail via <SECRET>", 1},
    {"sendgrid", "sg.abc_def.ghi-jkl", "sg.abc_def.ghi-jkl", 0},
    {"sendgrid", "SG-abc.def", "SG-abc.def", 0},

    // The full URL ends with its last part, the partial one at the next white space.
    {"slack_webhook_full", "https://hooks.slack.com/services/T000/B000/abcXYZ, sent",
     "<SECRET>, sent", 1},
    {"slack_webhook_full", "ftp://hooks.slack.com/services/T/B/x",
     "ftp://hooks.slack.com/services/T/B/x", 0},
    // slack_domain_partial takes the whole URL when its ids are not upper case.
    {"slack_webhook_full", "https://hooks.slack.com/services/t000/b000/abc",
     "https://hooks.slack.com/services/t000/b000/abc", 0, Level::pattern},
    {"slack_domain_partial", "see http://hooks.slack.com/anything?x=1, now", "see <SECRET> now", 1},
    {"slack_domain_partial", "https://hooksXslack.com/x", "https://hooksXslack.com/x", 0},

    {"aws_access_key", "id AKIAIOSFODNN7EXAMPLE", "id <SECRET>", 1},
    {"aws_access_key", "AKIAIOSFODNN7EXAMPL", "AKIAIOSFODNN7EXAMPL", 0},

    {"aws_secret_key", "aws wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "aws <SECRET>", 1},
    // Forty characters end at the word boundary before the "/"; base64_blob would take all.
    {"aws_secret_key", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY/extra", "<SECRET>/extra", 1},
    {"aws_secret_key", "aws wJalrXUtnFEMI-K7MDENG-bPxRfiCYEXAMPLEKEY",
     "aws wJalrXUtnFEMI-K7MDENG-bPxRfiCYEXAMPLEKEY", 0},
    // A run longer than 40 is left to base64_blob.
    {"aws_secret_key", "wJalrXUtnFEMIK7MDENGbPxRfiCYEXAMPLEKEYxxxx",
     "wJalrXUtnFEMIK7MDENGbPxRfiCYEXAMPLEKEYxxxx", 0, Level::pattern},

    {"jwt", "jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl", "jwt <SECRET>", 1},
    {"jwt", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig_part-1", "<SECRET>", 1},
    {"jwt", "eyJhbG.eyJzdW", "eyJhbG.eyJzdW", 0},

    // Where "Authorization" stands at a word boundary, the generic key-value pass takes the
    // word Bearer as its value first; the rule itself sees the header inside a longer name.
    {"auth_bearer_header", "HTTP_AUTHORIZATION: bearer abc.def-ghi", "HTTP_Authorization: <SECRET>",
     1},
    {"auth_bearer_header", "HTTP_AUTHORIZATION: Basic dXNlcjpwYXNz",
     "HTTP_AUTHORIZATION: Basic dXNlcjpwYXNz", 0},
    // Lower case and a blank before the colon, which the generic pass would take first.
    {"auth_bearer_header", "authorization : bearer abc.def", "Authorization: <SECRET>", 1,
     Level::pattern},

    {"basic_auth_url", "clone https://user:pa55@example.com/repo.git now", "clone <SECRET> now", 1},
    {"basic_auth_url", "https://example.com/a:b@c", "https://example.com/a:b@c", 0},
    {"basic_auth_url", "https://host/x@y", "https://host/x@y", 0},

    {"scheme_auth_url", "db postgres://app:s3cr3t@db.internal:5432/app", "db <SECRET>", 1},
    {"scheme_auth_url", "postgres://db.internal:5432/app", "postgres://db.internal:5432/app", 0},

    {"uuid", "request 123e4567-e89b-42d3-a456-426614174000 failed", "request <ID> failed", 1},
    {"uuid", "123E4567-E89B-52D3-B456-426614174000", "<ID>", 1},
    {"uuid", "123e4567-e89b-62d3-a456-42661417400a", "123e4567-e89b-62d3-a456-42661417400a", 0},
    {"uuid", "123e4567-e89b-42d3-c456-42661417400a", "123e4567-e89b-42d3-c456-42661417400a", 0},
    {"uuid", "123e4567-e89b-02d3-a456-42661417400a", "123e4567-e89b-02d3-a456-42661417400a", 0},

    {"pem_openSSH",
     "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH PRIVATE "
     "KEY-----\n",
     "<SECRET>\n", 1},
    {"pem_openSSH", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbg==\n",
     "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbg==\n", 0},

    {"pem_rsa", "-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA\n-----END RSA PRIVATE KEY-----",
     "<SECRET>", 1},
    {"pem_rsa", "-----BEGIN PUBLIC KEY-----\nMIIBIjANBgkqhkiG\n-----END PUBLIC KEY-----",
     "-----BEGIN PUBLIC KEY-----\nMIIBIjANBgkqhkiG\n-----END PUBLIC KEY-----", 0},

    {"pgp_private",
     "-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOYBF\n-----END PGP PRIVATE KEY BLOCK-----",
     "<SECRET>", 1},
    {"pgp_private",
     "-----BEGIN PGP PUBLIC KEY BLOCK-----\nmQENBF\n-----END PGP PUBLIC KEY BLOCK-----",
     "-----BEGIN PGP PUBLIC KEY BLOCK-----\nmQENBF\n-----END PGP PUBLIC KEY BLOCK-----", 0},

    // Equals signs that end the run stay: no word boundary follows them.
    {"base64_blob", "blob QUJDREVGR0hJSktMTU5PUFFSU1RVVg== end", "blob <SECRET>== end", 1},
    {"base64_blob", "\xC3\xBCQUJDREVGR0hJSktMTU5PUFFS", "\xC3\xBC<SECRET>", 1},
    // The key's name and its base64 value form one run, taken before azure_conn_str can match.
    {"base64_blob", "Endpoint=sb://ns/;SharedAccessKey=c2VjcmV0;EntityPath=q",
     "Endpoint=sb://ns/;<SECRET>;EntityPath=q", 1},
    {"base64_blob", "c2hvcnQ+YmFzZTY0", "c2hvcnQ+YmFzZTY0", 0},

    {"k8s_secret_b64", "data:\n  tls: c2VjcmV0cGFzc3dvcmQ=\nnext", "data:\n<SECRET>\nnext", 1},
    {"k8s_secret_b64", "tls: c2VjcmV0cGFzc3dvcmQ= extra", "tls: c2VjcmV0cGFzc3dvcmQ= extra", 0},
    {"k8s_secret_b64", "tls: c2hvcnQ", "tls: c2hvcnQ", 0},

    // The generic key-value pass has replaced the value already; both keyword rules match its
    // placeholder again and count it.
    {"inline_sensitive_kv", "use token=abcd", "use token=<SECRET>", 3},
    {"inline_sensitive_kv", "TOKEN: abcd", "TOKEN:<SECRET>", 3},
    {"inline_sensitive_kv", "the tokens=abcd", "the tokens=abcd", 0},
    // The generic key-value pass takes a value of any length, before the rule could refuse it.
    {"inline_sensitive_kv", "token=abc", "token=abc", 0, Level::pattern},

    // Its value runs over commas and semicolons, where the pass and inline_sensitive_kv stop.
    {"generic_secret", "set password=abc,def123 rest", "set password=<SECRET> rest", 3},
    {"generic_secret", "Secret: \"hunter22\"", "Secret:<SECRET>", 3},
    {"generic_secret", "passwords: hunter22", "passwords: hunter22", 0},
    // The same; inline_sensitive_kv would take this value too.
    {"generic_secret", "password=short", "password=short", 0, Level::pattern},

    {"azure_conn_str",
     "conn Endpoint=sb://ns.servicebus.windows.net/;SharedAccessKey=3kT-x9_Q;EntityPath=q\nnext",
     "conn <SECRET>\nnext", 1},
    {"azure_conn_str", "endpoint=sb://ns/;sharedaccesskey=abc", "<SECRET>", 1},
    {"azure_conn_str", "Endpoint=sb://ns/;KeyName=Root", "Endpoint=sb://ns/;KeyName=Root", 0},

    {"pii_address_label", "name: Ann\naddress: 1 Main St\ncity: X", "name: Ann\n<ADDRESS>\ncity: X",
     1},
    {"pii_address_label",
     "Stra\xC3\x9F"
     "e: Bahnhofstrasse 1, 8001 Z\xC3\xBCrich",
     "<ADDRESS>", 1},
    {"pii_address_label", "STRASSE = Hauptgasse 5", "<ADDRESS>", 1},
    {"pii_address_label", "addresses: none", "addresses: none", 0},

    // A trailing space before a word is part of the match.
    {"iban_ch", "IBAN CH93 0076 2011 6238 5295 7.", "IBAN <IBAN>.", 1},
    {"iban_ch", "iban CH93 0076 2011 6238 5295 7 ok", "iban <IBAN>ok", 1},
    {"iban_ch", "CH93 0076", "CH93 0076", 0},

    {"credit_card", "paid with 4111-1111-1111-1111.", "paid with <CC>.", 1},
    {"credit_card", "card 4111 1111 1111 1111 ok", "card <CC>ok", 1},
    {"credit_card", "order 4111.1111.1111.1111", "order 4111.1111.1111.1111", 0},
    // phone takes a run too short for a card.
    {"credit_card", "4111 1111", "4111 1111", 0, Level::pattern},

    {"avs_ahv", "AHV 756.1234.5678.97", "AHV <NATIONAL_ID>", 1},
    {"avs_ahv", "757.1234.5678.97", "757.1234.5678.97", 0},

    // The space in the first class takes the words before the address along; a colon stops it.
    {"email", "contact: Jane.Doe+news@Example.ORG.", "contact: <EMAIL>.", 1},
    {"email", "mail john doe@example.com now", "<EMAIL> now", 1},
    {"email", "john@localhost", "john@localhost", 0},

    {"ipv4", "from 10.0.0.1:8080", "from <IPV4>:8080", 1},
    {"ipv4", "version 1.2.3", "version 1.2.3", 0},

    // The characters on both sides stay.
    {"phone", "call +41 79 123 45 67 today", "call <PHONE> today", 1},
    {"phone", "T\xC3\xA9l. 044 668 18 00, merci", "T\xC3\xA9l. <PHONE>, merci", 1},
    {"phone", "on 2024-01-15 we", "on <PHONE> we", 1},
    {"phone", "ticket A1234567B", "ticket A1234567B", 0},
    {"phone", "call me maybe", "call me maybe", 0},

    {"cloudflare", "using cf_abcdefgh1234 here", "using <SECRET> here", 1},
    {"cloudflare", "cf_short", "cf_short", 0},
    {"cloudflare", "CF_abcdefgh1234", "CF_abcdefgh1234", 0},
};

bool redacts(const RuleExample& e) { return e.expected != e.text; }

// One text as a rule was given it, with the facts the pipeline kept for it.
struct Seen {
  std::string rule;
  std::string text;
  TextFacts facts;
};

struct Trace {
  std::string out;
  std::uint32_t total = 0;
  std::vector<Seen> seen;          // every rule, in applied order
  std::set<std::string> replaced;  // the rules that replaced something
};

// The redaction step by step, for texts without a CSV header that need no normalisation
// (which the examples are): the key-value passes, then every built-in rule in order.
Trace trace(std::string_view text) {
  Trace t;
  t.out = std::string(text);
  TextFacts facts(t.out);
  redact_key_values_in_place(t.out, facts, t.total);
  std::string scratch;
  for (const CompiledRule& rule : builtin()) {
    t.seen.push_back({rule.name, t.out, facts});
    const std::size_t n = rule.regex->replace_all(t.out, facts, rule.replacement, scratch);
    if (n == 0) continue;
    t.replaced.insert(rule.name);
    t.total = add_saturating(t.total, n);
    t.out.swap(scratch);
  }
  return t;
}

TEST(RuleExamples, WholeRedactionGivesTheExactTextAndCount) {
  for (const auto& e : kRuleExamples) {
    if (e.level != Level::whole) continue;
    SCOPED_TRACE(std::string(e.rule) + ": " + std::string(e.text));
    const auto r = redact_text(e.text);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().redacted, e.expected);
    EXPECT_EQ(r.value().total, e.total);
    if (!redacts(e)) {
      EXPECT_EQ(e.total, 0u) << "a near miss is left whole";
    }
  }
}

TEST(RuleExamples, PatternLevelRowsGiveTheRulesOwnReplacement) {
  for (const auto& e : kRuleExamples) {
    if (e.level != Level::pattern) continue;
    SCOPED_TRACE(std::string(e.rule) + ": " + std::string(e.text));
    const CompiledRule& rule = rule_named(e.rule);
    ASSERT_TRUE(rule.regex);
    EXPECT_EQ(rule.regex->count(e.text), e.total);
    std::string out(e.text);
    std::string scratch;
    if (rule.regex->replace_all(e.text, rule.replacement, scratch) > 0) out.swap(scratch);
    EXPECT_EQ(out, e.expected);
  }
}

// An example whose output some other rule produces would pass while its own rule stood still.
TEST(RuleExamples, EachRedactingExampleIsItsOwnRulesWork) {
  for (const auto& e : kRuleExamples) {
    if (e.level != Level::whole) continue;
    SCOPED_TRACE(std::string(e.rule) + ": " + std::string(e.text));
    const Trace t = trace(e.text);
    EXPECT_EQ(t.out, e.expected) << "the step-by-step redaction differs from the table";
    EXPECT_EQ(t.total, e.total);
    if (redacts(e)) {
      EXPECT_TRUE(t.replaced.count(e.rule)) << "the rule replaced nothing";
    } else {
      EXPECT_TRUE(t.replaced.empty());
    }
  }
}

// A rule added without examples fails here.
TEST(RuleExamples, EveryBuiltInRuleHasATextItRedactsAndOneItLeaves) {
  std::map<std::string, std::pair<int, int>> count;  // redacting, near miss
  for (const auto& e : kRuleExamples) {
    if (e.level != Level::whole) continue;
    auto& c = count[e.rule];
    ++(redacts(e) ? c.first : c.second);
  }
  std::set<std::string> names;
  for (const Rule& rule : default_rules()) {
    names.insert(rule.name);
    EXPECT_GE(count[rule.name].first, 1) << rule.name << " has no text it must redact";
    EXPECT_GE(count[rule.name].second, 1) << rule.name << " has no near miss it must leave";
  }
  for (const auto& e : kRuleExamples) {
    EXPECT_TRUE(names.count(e.rule)) << e.rule << " is no built-in rule";
  }
}

// The narrowed searches of every built-in pattern find what plain RE2 finds, on every example
// text and on every text a rule is given during the examples' redaction (with the facts the
// pipeline kept up for it); and each rule is seen matching there.
TEST(RuleExamples, NarrowedSearchFindsWhatPlainSearchFinds) {
  std::vector<std::string> texts;
  std::map<std::string, std::vector<const Seen*>> seen_by;
  std::vector<Trace> traces;
  traces.reserve(std::size(kRuleExamples));
  for (const auto& e : kRuleExamples) {
    texts.emplace_back(e.text);
    traces.push_back(trace(e.text));
    for (const Seen& s : traces.back().seen) seen_by[s.rule].push_back(&s);
  }
  for (const CompiledRule& rule : builtin()) {
    const Regex& r = *rule.regex;
    auto agree = [&](const std::string& t, const TextFacts& facts) {
      const auto expected = reference_matches(r, t);
      EXPECT_EQ(engine_matches(r, t, nullptr), expected) << rule.name << " on " << t;
      EXPECT_EQ(engine_matches(r, t, &facts), expected) << rule.name << " on " << t;
      if (!r.may_match(facts)) {
        EXPECT_TRUE(expected.empty()) << rule.name << " dismissed " << t;
      }
      return !expected.empty();
    };
    bool matched = false;
    for (const auto& t : texts) matched = agree(t, TextFacts(t)) || matched;
    for (const Seen* s : seen_by[rule.name]) {
      matched = agree(s->text, s->facts) || matched;
      matched = agree(s->text, TextFacts(s->text)) || matched;
    }
    EXPECT_TRUE(matched) << rule.name << " never matched";
  }
  // Each redacting example's own rule matches the text as given, once.
  for (const auto& e : kRuleExamples) {
    if (e.level != Level::whole || !redacts(e)) continue;
    EXPECT_EQ(reference_matches(*rule_named(e.rule).regex, std::string(e.text)).size(), 1u)
        << e.rule << " on " << e.text;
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
