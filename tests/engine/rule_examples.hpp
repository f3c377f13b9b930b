#pragma once
// Examples of the built-in rules: for every rule at least one text it must redact and one near
// miss it must leave. `expected` and `total` are what the whole redaction gives (key-value
// passes first, then every rule in its applied order), so a redacting row may show other steps
// too; a near miss comes back unchanged with a count of 0. A redacting row's text is matched by
// its own rule's pattern, so every rule is seen matching on these texts.
//
// The texts need no normalisation and start with no CSV header, so the redaction of each is the
// key-value passes followed by the rules. Non-ASCII neighbours show that \b is RE2's ASCII word
// boundary: a letter such as "é" is no word character to it.
#include <cstdint>
#include <string_view>

namespace hg::test_support {

struct RuleExample {
  const char* rule;
  std::string_view text;
  std::string_view expected;  // equal to `text` for a near miss
  std::uint32_t total;
};

inline constexpr RuleExample kRuleExamples[] = {
    {"github_token", "push with ghp_1234567890abcdefghijABCDEFGHIJ done", "push with <SECRET> done",
     1},
    {"github_token", "github_pat_11ABCDEFG0123456789_abcdefghijklmn", "<SECRET>", 1},
    {"github_token", "cl\xC3\xA9ghp_1234567890abcdefghijABCDEFGHIJ", "cl\xC3\xA9<SECRET>", 1},
    {"github_token", "ghp_short123", "ghp_short123", 0},
    {"github_token", "GHP_1234567890abcdefghijABCDEFGHIJ", "GHP_1234567890abcdefghijABCDEFGHIJ", 0},

    {"stripe_key", "charge sk_live_4eC39HqLyjWDarjtT1zdp7dc now", "charge <SECRET> now", 1},
    {"stripe_key", "sk_test_ABC-def_123", "<SECRET>", 1},
    {"stripe_key", "sk_prod_4eC39HqLyjWD", "sk_prod_4eC39HqLyjWD", 0},
    {"stripe_key", "SK_LIVE_4eC39HqLyjWD", "SK_LIVE_4eC39HqLyjWD", 0},

    {"stripe_webhook", "signing whsec_abcdefgh12345678.", "signing <SECRET>.", 1},
    {"stripe_webhook", "whsec_abc1234", "whsec_abc1234", 0},
    {"stripe_webhook", "WHSEC_abcdefgh1234", "WHSEC_abcdefgh1234", 0},

    {"google_api_key", "maps AIzaSyA1234567890abcdefghijklmnopqrstuv", "maps <SECRET>", 1},
    {"google_api_key", "AIzaShortKey12", "AIzaShortKey12", 0},

    {"openai_key", "sk-proj-abcdefghijklmnop1234", "<SECRET>", 1},
    {"openai_key", "key sk-abcdefghijklmnopqr.", "key <SECRET>.", 1},
    {"openai_key", "sk-abcdefghijklmno", "sk-abcdefghijklmno", 0},

    {"sendgrid", "mail via SG.abc_def.ghi-jkl", "mail via <SECRET>", 1},
    {"sendgrid", "sg.abc_def.ghi-jkl", "sg.abc_def.ghi-jkl", 0},

    // The full URL ends with its last part, the partial one at the next white space.
    {"slack_webhook_full", "https://hooks.slack.com/services/T000/B000/abcXYZ, sent",
     "<SECRET>, sent", 1},
    {"slack_webhook_full", "ftp://hooks.slack.com/services/T/B/x",
     "ftp://hooks.slack.com/services/T/B/x", 0},
    {"slack_domain_partial", "see http://hooks.slack.com/anything?x=1, now", "see <SECRET> now", 1},
    {"slack_domain_partial", "https://hooksXslack.com/x", "https://hooksXslack.com/x", 0},

    {"aws_access_key", "id AKIAIOSFODNN7EXAMPLE", "id <SECRET>", 1},
    {"aws_access_key", "AKIAIOSFODNN7EXAMPL", "AKIAIOSFODNN7EXAMPL", 0},

    {"aws_secret_key", "aws wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "aws <SECRET>", 1},
    // Forty characters end at the word boundary before the "/"; base64_blob would take all.
    {"aws_secret_key", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY/extra", "<SECRET>/extra", 1},
    {"aws_secret_key", "aws wJalrXUtnFEMI-K7MDENG-bPxRfiCYEXAMPLEKEY",
     "aws wJalrXUtnFEMI-K7MDENG-bPxRfiCYEXAMPLEKEY", 0},

    {"jwt", "jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl", "jwt <SECRET>", 1},
    {"jwt", "eyJhbG.eyJzdW", "eyJhbG.eyJzdW", 0},

    // Where "Authorization" stands at a word boundary, the generic key-value pass takes the
    // word Bearer as its value first; the rule itself sees the header inside a longer name.
    {"auth_bearer_header", "HTTP_AUTHORIZATION: bearer abc.def-ghi", "HTTP_Authorization: <SECRET>",
     1},
    {"auth_bearer_header", "HTTP_AUTHORIZATION: Basic dXNlcjpwYXNz",
     "HTTP_AUTHORIZATION: Basic dXNlcjpwYXNz", 0},

    {"basic_auth_url", "clone https://user:pa55@example.com/repo.git now", "clone <SECRET> now", 1},
    {"basic_auth_url", "https://example.com/a:b@c", "https://example.com/a:b@c", 0},

    {"scheme_auth_url", "db postgres://app:s3cr3t@db.internal:5432/app", "db <SECRET>", 1},
    {"scheme_auth_url", "postgres://db.internal:5432/app", "postgres://db.internal:5432/app", 0},

    {"uuid", "request 123e4567-e89b-42d3-a456-426614174000 failed", "request <ID> failed", 1},
    {"uuid", "123E4567-E89B-52D3-B456-426614174000", "<ID>", 1},
    {"uuid", "123e4567-e89b-62d3-a456-42661417400a", "123e4567-e89b-62d3-a456-42661417400a", 0},
    {"uuid", "123e4567-e89b-42d3-c456-42661417400a", "123e4567-e89b-42d3-c456-42661417400a", 0},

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

    // The generic key-value pass has replaced the value already; both keyword rules match its
    // placeholder again and count it.
    {"inline_sensitive_kv", "use token=abcd", "use token=<SECRET>", 3},
    {"inline_sensitive_kv", "TOKEN: abcd", "TOKEN:<SECRET>", 3},
    {"inline_sensitive_kv", "the tokens=abcd", "the tokens=abcd", 0},

    // Its value runs over commas and semicolons, where the pass and inline_sensitive_kv stop.
    {"generic_secret", "set password=abc,def123 rest", "set password=<SECRET> rest", 3},
    {"generic_secret", "Secret: \"hunter22\"", "Secret:<SECRET>", 3},
    {"generic_secret", "passwords: hunter22", "passwords: hunter22", 0},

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

    {"cloudflare", "using cf_abcdefgh1234 here", "using <SECRET> here", 1},
    {"cloudflare", "cf_short", "cf_short", 0},
    {"cloudflare", "CF_abcdefgh1234", "CF_abcdefgh1234", 0},
};

}  // namespace hg::test_support
