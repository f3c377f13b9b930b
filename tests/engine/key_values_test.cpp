#include "engine/key_values.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace hg::engine {
namespace {

constexpr std::uint32_t kMax = 4294967295u;

struct Case {
  const char* name;
  std::string_view input;
  std::string_view expected;
  std::uint32_t added;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Each case runs through all ten passes, so the expected text and count include every pass
// that touches the input (pass 10 often re-matches what an earlier pass wrote).
const Case kCases[] = {
    // Nothing to do.
    {"empty", "", "", 0},
    {"no_key_value_shape", "hello world\nnothing to see: here", "hello world\nnothing to see: here",
     0},

    // Dotenv lines.
    {"dotenv_api_key_then_generic", "API_KEY=abc123\n", "API_KEY=<SECRET>\n", 2},
    {"dotenv_crlf_loses_cr", "SECRET=hunter2\r\nNEXT=1\r\n", "SECRET=<SECRET>\nNEXT=1\r\n", 2},
    {"dotenv_exact_keys_match", "EMAIL=a@b.c\n", "EMAIL=<SECRET>\n", 1},
    {"dotenv_exact_keys_is_case_sensitive", "Email=a@b.c\nName=Bob\n", "Email=a@b.c\nName=Bob\n",
     0},
    {"dotenv_underscore_key_suffix", "SIGNING_KEY=xyz\nsigning_Key=xyz\n",
     "SIGNING_KEY=<SECRET>\nsigning_Key=<SECRET>\n", 2},
    {"dotenv_key_suffix_without_underscore", "mykey=abc\n", "mykey=abc\n", 0},
    {"dotenv_indented_only_generic", " API_KEY=abc\n EMAIL=x\n", " API_KEY=<SECRET>\n EMAIL=x\n",
     1},
    {"dotenv_empty_value_swallows_next_line", "PASSWORD=\nnext line here\nZ=1",
     "PASSWORD=<SECRET>\nZ=1", 2},
    {"dotenv_unreplaced_matches_copied", "A=1\nDB_TOKEN=2\nB=3\n", "A=1\nDB_TOKEN=<SECRET>\nB=3\n",
     1},
    {"dotenv_two_in_one_pass", "DB_PASSWORD=a\nDB_TOKEN=b\n",
     "DB_PASSWORD=<SECRET>\nDB_TOKEN=<SECRET>\n", 2},

    // JSON string members.
    {"json_escaped_quote", R"({"password": "a\"b", "n": 1})", R"({"password": "<SECRET>", "n": 1})",
     1},
    {"json_blank_added_after_colon", R"({"token":"abc"})", R"({"token": "<SECRET>"})", 1},
    {"json_blanks_around_colon_go", R"({"api_key" : "x"})", R"({"api_key": "<SECRET>"})", 1},
    {"json_number_value_untouched", R"({"password": 12345})", R"({"password": 12345})", 0},
    {"json_name_in_keys", R"({"name": "Alice", "city": "Bern"})",
     R"({"name": "<SECRET>", "city": "Bern"})", 1},
    {"json_hyphen_key_upper_cased", R"({"x-api-key": "abc"})", R"({"x-api-key": "<SECRET>"})", 1},
    {"json_two_in_one_pass", R"({"db_password":"a","db_token":"b"})",
     R"({"db_password": "<SECRET>","db_token": "<SECRET>"})", 2},

    // URL query parameters.
    {"query_token_then_generic_eats_rest", "GET /cb?token=abc123&state=xyz HTTP/1.1",
     "GET /cb?token=<SECRET> HTTP/1.1", 2},
    {"query_keys_only_upper_case", "https://h/p?mapsapikey=abc", "https://h/p?mapsapikey=<SECRET>",
     1},
    {"query_value_stops_at_hash", "/p?db_secret=abc#frag&x=1", "/p?db_secret=<SECRET>#frag&x=1", 1},
    {"query_value_stops_at_unicode_space", "?db_token=abc\u2003next",
     "?db_token=<SECRET>\u2003next", 1},
    {"query_two_in_one_pass", "?db_token=a&db_secret=b&page=2",
     "?db_token=<SECRET>&db_secret=<SECRET>&page=2", 2},

    // PowerShell environment assignments.
    {"ps_double_capital_prefix", "$ENV:MY_TOKEN = \"ghp_abc\"", "$env:MY_TOKEN=\"<SECRET>\"", 1},
    {"ps_double_not_sensitive", "$env:PATH = \"C:\\bin\"", "$env:PATH = \"C:\\bin\"", 0},
    {"ps_single", "$Env:DB_PASSWORD = 'p@ss'", "$env:DB_PASSWORD='<SECRET>'", 1},
    {"ps_double_two_in_one_pass", "$env:DB_TOKEN=\"a\"; $env:DB_SECRET=\"b\"",
     "$env:DB_TOKEN=\"<SECRET>\"; $env:DB_SECRET=\"<SECRET>\"", 2},
    {"ps_single_two_in_one_pass", "$env:DB_TOKEN='a'; $env:DB_SECRET='b'",
     "$env:DB_TOKEN='<SECRET>'; $env:DB_SECRET='<SECRET>'", 2},

    // Shell export lines.
    {"export_single_quoted_at_end_loses_line_feed", "export GITHUB_TOKEN='ghp_x'\n",
     "export GITHUB_TOKEN=\"<SECRET>\"", 1},
    {"export_unquoted_then_generic_unquotes", "export TOKEN=abc\n", "export TOKEN=<SECRET>", 2},
    {"export_comment_left_to_generic", "export TOKEN=abc # note\n",
     "export TOKEN=<SECRET> # note\n", 1},
    {"export_quoted_then_words_taken_whole", "export GITHUB_TOKEN=\"a\" b\nx",
     "export GITHUB_TOKEN=\"<SECRET>\"\nx", 1},
    {"export_blank_lines_around_collapse", "a\n\n\n  export GITHUB_TOKEN=\"x\"\n\n\nb\n",
     "a\nexport GITHUB_TOKEN=\"<SECRET>\"\nb\n", 1},
    {"export_blank_lines_at_end_go", "export GITHUB_TOKEN=x\n\n\n",
     "export GITHUB_TOKEN=\"<SECRET>\"", 1},
    {"export_not_sensitive", "export PATH=/usr/bin\n", "export PATH=/usr/bin\n", 0},
    {"export_two_in_one_pass", "export DB_TOKEN=a\nexport DB_SECRET=b\n",
     "export DB_TOKEN=\"<SECRET>\"\nexport DB_SECRET=\"<SECRET>\"", 2},

    // Quoted pairs.
    {"pair_email_before_secret", "\"EMAIL_SMTP_PASS\"=\"smtp-pw\"\nrest",
     "\"EMAIL_SMTP_PASS\"=\"<EMAIL>\"\nrest", 1},
    {"pair_phone_before_secret", "\"user_Phone_token\"=\"555\"\nrest",
     "\"user_Phone_token\"=\"<PHONE>\"\nrest", 1},
    {"pair_secret", "  \"db_password\"=\"x\"  \nrest", "\"db_password\"=\"<SECRET>\"\nrest", 1},
    {"pair_not_sensitive", "\"color\"=\"blue\"\n", "\"color\"=\"blue\"\n", 0},
    {"pair_key_with_dollar_written_literally", "\"$1_token\"=\"x\"\nrest",
     "\"$1_token\"=\"<SECRET>\"\nrest", 1},
    {"pair_two_in_one_pass", "\"db_token\"=\"a\"\n\"db_secret\"=\"b\"\nrest",
     "\"db_token\"=\"<SECRET>\"\n\"db_secret\"=\"<SECRET>\"\nrest", 2},

    // Terraform variable blocks.
    {"terraform_default_after_other_assignments",
     "variable \"db_password\" {\n  type    = string\n  default=\"hunter2\"\n}\n",
     "variable \"db_password\" {\n  type    = string\n  default = \"<SECRET>\"\n}\n", 1},
    {"terraform_only_first_default",
     "variable \"signing_key\" {\n  default = \"a\"\n  default = \"b\"\n}",
     "variable \"signing_key\" {\n  default = \"<SECRET>\"\n  default = \"b\"\n}", 1},
    {"terraform_nested_block_closes_before_default",
     "variable \"api_token\" {\n  validation { condition = true }\n  default = \"x\"\n}",
     "variable \"api_token\" {\n  validation { condition = true }\n  default = \"x\"\n}", 0},
    {"terraform_name_in_keys_not_sensitive",
     "variable \"DATABASE_URL\" { default = \"pg://h/db\" }\nvariable \"name\" { default = \"x\" }",
     "variable \"DATABASE_URL\" { default = \"pg://h/db\" }\nvariable \"name\" { default = \"x\" }",
     0},
    {"terraform_two_in_one_pass",
     "variable \"a_token\" { default = \"1\" }\nvariable \"b_secret\" { default = \"2\" }",
     "variable \"a_token\" { default = \"<SECRET>\" }\nvariable \"b_secret\" { default = "
     "\"<SECRET>\" }",
     2},

    // PowerShell secure strings.
    {"secure_string_two_lines",
     "$p = ConvertTo-SecureString \"P@ss\" -AsPlainText -Force\r\n"
     "$q = convertto-securestring \"x\" -asplaintext -Force -Verbose\n",
     "$p = ConvertTo-SecureString \"<SECRET>\" -AsPlainText\r\n"
     "$q = ConvertTo-SecureString \"<SECRET>\" -AsPlainText\n",
     2},
    {"secure_string_needs_whole_switch", "ConvertTo-SecureString \"x\" -AsPlainTextual",
     "ConvertTo-SecureString \"x\" -AsPlainTextual", 0},

    // Generic keyword assignments.
    {"generic_password_colon", "password: hunter2", "password:<SECRET>", 1},
    {"generic_bearer_taken_as_value", "Authorization: Bearer abc.def",
     "Authorization:<SECRET> abc.def", 1},
    {"generic_value_on_next_line", "token:\n    abc123 rest", "token:<SECRET> rest", 1},
    {"generic_value_stops_at_comma", "cfg secret = x, y", "cfg secret=<SECRET>, y", 1},
    {"generic_unicode_space_before_value", "password:\u2003hunter2", "password:<SECRET>", 1},
    {"generic_two", "password: a\nTOKEN: b", "password:<SECRET>\nTOKEN:<SECRET>", 2},
};

class KeyValueCases : public ::testing::TestWithParam<Case> {};

TEST_P(KeyValueCases, RedactsAndCounts) {
  const Case& c = GetParam();
  std::uint32_t total = 0;
  EXPECT_EQ(redact_key_values(c.input, total), c.expected);
  EXPECT_EQ(total, c.added);
}

// Every pass saturates: from one below the maximum, any input stops at the maximum.
TEST_P(KeyValueCases, TotalSaturates) {
  const Case& c = GetParam();
  std::uint32_t total = kMax - 1;
  EXPECT_EQ(redact_key_values(c.input, total), c.expected);
  EXPECT_EQ(total, c.added == 0 ? kMax - 1 : kMax);

  total = kMax;
  redact_key_values(c.input, total);
  EXPECT_EQ(total, kMax);
}

INSTANTIATE_TEST_SUITE_P(KeyValue, KeyValueCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

TEST(KeyValueTotal, AddsToRunningTotal) {
  std::uint32_t total = 40;
  redact_key_values("API_KEY=abc\n", total);
  EXPECT_EQ(total, 42u);
}

TEST(KeyValueSensitiveKey, Table) {
  const struct {
    std::string_view key;
    bool sensitive;
  } cases[] = {
      {"auth", true},
      {"AUTH", true},
      {"Auth", true},
      {"key", true},
      {"KEY", true},
      {"_key", true},
      {"_KEY", true},
      {"db_Key", true},
      {"password", true},
      {"MyPassword1", true},
      {"passwd", true},
      {"client_SECRET", true},
      {"x-token-y", true},
      {"", false},
      {"authx", false},
      {"oauth", false},
      {"apikey", false},
      {"api-key", false},
      {"monkey", false},
      {"keys", false},
      {"_ke", false},
      {"pass", false},
      {"EMAIL", false},
      {"NAME", false},
      {"\xE2\x84\xAA"
       "EY",
       false},  // KELVIN SIGN: only ASCII letters are folded
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_sensitive_key(c.key), c.sensitive) << "key '" << c.key << "'";
  }
}

// The fixed key names. These are sensitive by the name test anyway.
constexpr std::string_view kFixedAndSensitiveByName[] = {
    "AWS_SECRET_ACCESS_KEY",
    "AZURE_CLIENT_SECRET",
    "GCP_SERVICE_ACCOUNT_KEY",
    "STRIPE_SECRET_KEY",
    "STRIPE_WEBHOOK_SECRET",
    "SENDGRID_API_KEY",
    "GITHUB_TOKEN",
    "OPENAI_API_KEY",
    "JWT_SECRET",
    "MAPS_API_KEY",
    "API_KEY",
    "TOKEN",
    "SECRET",
    "PASSWORD",
    "PASSWD",
    "PRIVATE_KEY",
};

// These are sensitive only as fixed names; each has a near name that is neither.
constexpr struct {
  std::string_view name;
  std::string_view near;
} kFixedOnly[] = {
    {"AWS_ACCESS_KEY_ID", "AWS_ACCESS_KEY_IDS"},
    {"SLACK_WEBHOOK_URL", "SLACK_WEBHOOK"},
    {"DATABASE_URL", "DATABASE_URI"},
    {"EMAIL_SMTP_PASS", "EMAIL_SMTP_PAS"},
    {"MAPSAPIKEY", "MAPS_APIKEY"},
    {"X-API-KEY", "X-API-KEYS"},
    {"AUTHORIZATION", "AUTHORISATION"},
    {"EMAIL", "E-MAIL"},
    {"EMAILS", "EMAIL_S"},
    {"NAME", "NAMES"},
    {"FULL_NAME", "FULLNAME"},
    {"PHONE", "PHONE_NO"},
    {"PHONES", "IPHONES"},
    {"ADDRESS", "ADDRESSES"},
    {"IBAN", "IBANS"},
    {"CREDIT_CARD", "CREDIT-CARD"},
    {"CC_NUMBER", "CC_NO"},
    {"CVC", "CVV"},
    {"AVS_AHV", "AVS"},
    {"SSN", "SN"},
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Each fixed name, as a key in a JSON member (any letter case), a dotenv line (as written; the
// syntax has no hyphens) and a query parameter (any letter case), has its value redacted.
void expect_value_redacted(std::string_view name) {
  SCOPED_TRACE(std::string(name));
  const std::string n(name);
  for (const std::string& key : {n, lower(n)}) {
    std::uint32_t total = 0;
    EXPECT_EQ(redact_key_values("{\"" + key + "\": \"v1\"}", total),
              "{\"" + key + "\": \"<SECRET>\"}");
    EXPECT_EQ(total, 1u);

    // The generic pass may take the value again, which changes the count but not the text.
    total = 0;
    EXPECT_EQ(redact_key_values("x?" + key + "=v1", total), "x?" + key + "=<SECRET>");
    EXPECT_GE(total, 1u);
  }
  if (n.find('-') == std::string::npos) {
    std::uint32_t total = 0;
    EXPECT_EQ(redact_key_values(n + "=v1\n", total), n + "=<SECRET>\n");
    EXPECT_GE(total, 1u);
  }
}

TEST(KeyValueKeys, EachFixedNameHasItsValueRedacted) {
  for (std::string_view name : kFixedAndSensitiveByName) {
    EXPECT_TRUE(is_sensitive_key(name)) << name;
    expect_value_redacted(name);
  }
  for (const auto& k : kFixedOnly) {
    EXPECT_FALSE(is_sensitive_key(k.name)) << k.name;
    expect_value_redacted(k.name);
  }
}

void expect_unchanged(const std::string& text) {
  std::uint32_t total = 0;
  EXPECT_EQ(redact_key_values(text, total), text);
  EXPECT_EQ(total, 0u) << text;
}

TEST(KeyValueKeys, ANearNameIsLeftAlone) {
  for (const auto& k : kFixedOnly) {
    EXPECT_FALSE(is_sensitive_key(k.near)) << k.near;
    const std::string key(k.near);
    expect_unchanged("{\"" + key + "\": \"v1\"}");
    expect_unchanged("x?" + key + "=v1");
    expect_unchanged(key + "=v1\n");
    // A dotenv key must be the fixed name as written (where the generic pass does not know the
    // word either).
    const std::string name(k.name);
    if (name != "AUTHORIZATION" && name.find('-') == std::string::npos) {
      expect_unchanged(lower(name) + "=v1\n");
    }
  }
}

}  // namespace
}  // namespace hg::engine
