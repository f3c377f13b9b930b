/*
 * Turns the rules server's documents into typed records along two paths. Rule packs and their
 * rules come from an already parsed value, either as an object or as an array in field order. In
 * the object form, known keys go by position to a per-field reader and unknown keys are ignored.
 * Key sets and signature claims are read straight from text through TextReader, driven by a
 * TextRecord table of keys; unknown members are skipped and repeated keys are rejected. Each path
 * stops at the first failure and returns it as the error.
 */
#include "sync/formats.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>

#include "base/json_read.hpp"
#include "base/json_text.hpp"

namespace hg::sync {

using json::TextReader;

namespace {

using Json = nlohmann::json;

// ---- Value path: records read from a parsed document value ----

constexpr std::string_view kRulePackExpected = "struct RulePack";
// The array-form wording names the full element count even where fewer elements are required.
constexpr std::string_view kRulePackArrayExpected = "struct RulePack with 5 elements";
constexpr std::size_t kRulePackFields = 5;
constexpr std::string_view kServerRuleExpected = "struct ServerRule";
constexpr std::string_view kServerRuleArrayExpected = "struct ServerRule with 12 elements";
constexpr std::size_t kServerRuleFields = 12;

// Failure text of one field, if any.
using Failure = std::optional<std::string>;

// Runs one field reader and moves its value into the field only on success; on failure the field
// is left untouched and the reader's error text is returned.
template <class T, class Read>
Failure read_into(const Json& value, Read read, T& field) {
  auto result = read(value);
  if (!result) return result.error();
  field = std::move(result).value();
  return std::nullopt;
}

// Optional kinds: null leaves the field absent.
template <class T, class Read>
Failure read_optional(const Json& value, Read read, std::optional<T>& field) {
  // An explicit null clears the field, so it ends up absent whether its key was left out or given
  // as null.
  if (value.is_null()) {
    field.reset();
    return std::nullopt;
  }
  return read_into(value, read, field);
}

// Keeps any non-null value as it is, without checking its shape, so these fields never fail to
// read.
Failure read_optional_value(const Json& value, std::optional<Json>& field) {
  if (value.is_null()) {
    field.reset();
  } else {
    field = value;
  }
  return std::nullopt;
}

// Field positions of ServerRule; also its array form's element order.
enum RuleField : std::size_t {
  // The enumerators serve as indexes in read_rule_field and as the array form's element order;
  // reordering them changes which array element fills which field.
  kId,
  kType,
  kPattern,
  kFlags,
  kSeverity,
  kFileGlobs,
  kRedact,
  kTags,
  kValidator,
  kReplacement,
  kCaseInsensitive,
  kPriority,
};

// Indexes past kPriority read nothing and succeed; read_server_rule_array never passes one, since
// it stops at twelve elements.
Failure read_rule_field(std::size_t field, const Json& value, ServerRule& rule) {
  switch (field) {
    case kId:
      return read_into(value, json::read_string, rule.id);
    case kType:
      return read_optional(value, json::read_string, rule.type);
    case kPattern:
      return read_into(value, json::read_string, rule.pattern);
    case kFlags:
      return read_optional(value, json::read_string, rule.flags);
    case kSeverity:
      return read_optional(value, json::read_string, rule.severity);
    case kFileGlobs:
      return read_optional(value, json::read_string_list, rule.file_globs);
    case kRedact:
      return read_optional_value(value, rule.redact);
    case kTags:
      return read_optional(value, json::read_string_list, rule.tags);
    case kValidator:
      return read_optional(value, json::read_string, rule.validator);
    case kReplacement:
      return read_optional(value, json::read_string, rule.replacement);
    case kCaseInsensitive:
      return read_optional(value, json::read_bool, rule.case_insensitive);
    case kPriority:
      return read_optional(value, json::read_u32, rule.priority);
    default:
      return std::nullopt;
  }
}

// Linear search over the 13 accepted keys; both "id" and "name" map to kId, and any other key
// yields nothing, so the caller skips it.
std::optional<std::size_t> rule_field_of(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, RuleField>, 13> kKeys = {{
      {"id", kId},
      {"name", kId},
      {"type", kType},
      {"pattern", kPattern},
      {"flags", kFlags},
      {"severity", kSeverity},
      {"fileGlobs", kFileGlobs},
      {"redact", kRedact},
      {"tags", kTags},
      {"validator", kValidator},
      {"replacement", kReplacement},
      {"case_insensitive", kCaseInsensitive},
      {"priority", kPriority},
  }};
  for (const auto& [name, field] : kKeys) {
    if (name == key) return field;
  }
  return std::nullopt;
}

// Only "id" and "pattern" are required; every other known key may be absent.
Result<ServerRule> read_server_rule_object(const Json& object) {
  ServerRule rule;
  bool has_id = false;
  bool has_pattern = false;
  // Members come sorted by key, so "id" is always met before its alias "name".
  for (const auto& [key, value] : object.items()) {
    const auto field = rule_field_of(key);
    if (!field) continue;
    if (*field == kId) {
      // Giving both "id" and "name" fails as a duplicate "id".
      if (has_id) return make_error(json::duplicate_field("id"));
      has_id = true;
    }
    if (*field == kPattern) has_pattern = true;
    // Field errors are returned as they are met, in key order, so a bad value is reported ahead of
    // a missing "id" or "pattern".
    if (Failure failure = read_rule_field(*field, value, rule)) {
      return make_error(std::move(*failure));
    }
  }
  // A missing "id" is reported before a missing "pattern".
  if (!has_id) return make_error(json::missing_field("id"));
  if (!has_pattern) return make_error(json::missing_field("pattern"));
  return rule;
}

Result<ServerRule> read_server_rule_array(const Json& array) {
  const std::size_t n = array.size();
  ServerRule rule;
  // "id" and "pattern" must be there; a missing "type" before them does not count, so one
  // or two elements both report the pattern's position.
  if (n == 0) return make_error(json::invalid_length(0, kServerRuleArrayExpected));
  // Every present element, up to twelve, is read before any length check, so a bad element is
  // reported ahead of a short or long array.
  for (std::size_t i = 0; i < std::min(n, kServerRuleFields); ++i) {
    if (Failure failure = read_rule_field(i, array[i], rule)) {
      return make_error(std::move(*failure));
    }
  }
  // Fewer than three elements leave out the pattern: ["r1"] reads its id and then fails with
  // length 2, the pattern's position, not 1.
  if (n <= kPattern) return make_error(json::invalid_length(kPattern, kServerRuleArrayExpected));
  // Thirteen or more elements fail with their actual count, but only after the first twelve have
  // read without error.
  if (n > kServerRuleFields) return make_error(json::invalid_length(n, json::kFewerElements));
  return rule;
}

// Anything other than an object or an array, null included, fails with a type error naming struct
// ServerRule.
Result<ServerRule> read_server_rule(const Json& value) {
  if (value.is_object()) return read_server_rule_object(value);
  if (value.is_array()) return read_server_rule_array(value);
  return make_error(json::invalid_type(value, kServerRuleExpected));
}

Result<std::vector<ServerRule>> read_server_rules(const Json& value) {
  return json::read_list<ServerRule>(value, read_server_rule);
}

// Must keep the order of kPackKeys, since a key's index there is used as its PackField.
enum PackField : std::size_t { kVersion, kTtlSeconds, kRules, kNormalizers, kSignature };

Failure read_pack_field(std::size_t field, const Json& value, RulePack& pack) {
  switch (field) {
    case kVersion:
      return read_into(value, json::read_string, pack.version);
    case kTtlSeconds:
      return read_optional(value, json::read_u64, pack.ttl_seconds);
    case kRules:
      return read_into(value, read_server_rules, pack.rules);
    case kNormalizers:
      return read_optional_value(value, pack.normalizers);
    case kSignature:
      return read_into(value, json::read_string, pack.signature);
    default:
      return std::nullopt;
  }
}

constexpr std::array<std::string_view, kRulePackFields> kPackKeys = {
    "version", "ttlSeconds", "rules", "normalizers", "signature"};

Result<RulePack> read_rule_pack_object(const Json& object) {
  RulePack pack;
  // A key is marked as filled before its value is read, so a key given with any value counts as
  // present; whether null is accepted is up to that field's reader.
  std::array<bool, kRulePackFields> filled{};
  for (const auto& [key, value] : object.items()) {
    const auto it = std::find(kPackKeys.begin(), kPackKeys.end(), key);
    if (it == kPackKeys.end()) continue;
    const auto field = static_cast<std::size_t>(it - kPackKeys.begin());
    filled[field] = true;
    if (Failure failure = read_pack_field(field, value, pack)) {
      return make_error(std::move(*failure));
    }
  }
  // Only version, rules and signature are required, checked in that order; ttlSeconds and
  // normalizers may be absent.
  for (const std::size_t field : {kVersion, kRules, kSignature}) {
    if (!filled[field]) return make_error(json::missing_field(kPackKeys[field]));
  }
  return pack;
}

Result<RulePack> read_rule_pack_array(const Json& array) {
  const std::size_t n = array.size();
  RulePack pack;
  // Unlike the rule array, the pack array needs all five elements: a 3-element array reads
  // version, ttlSeconds and rules, then fails with length 3.
  for (std::size_t i = 0; i < kRulePackFields; ++i) {
    if (i == n) return make_error(json::invalid_length(i, kRulePackArrayExpected));
    if (Failure failure = read_pack_field(i, array[i], pack)) {
      return make_error(std::move(*failure));
    }
  }
  // Six or more elements fail with their count, but only after the first five have read without
  // error.
  if (n > kRulePackFields) return make_error(json::invalid_length(n, json::kFewerElements));
  return pack;
}

// ---- Text path: records read straight from text ----

// A record read from text: its keys in field order, of which the first `required` must be
// given; the array form holds every field.
struct TextRecord {
  std::string_view expected;
  std::string_view array_expected;
  // The key order defines the field indexes passed to the field reader and the array form's
  // element order.
  std::span<const std::string_view> keys;
  // Fields 0 to required-1 must appear in the object form; the rest may be left out.
  std::size_t required;
};

constexpr std::array<std::string_view, 1> kJwksKeys = {"keys"};
constexpr std::array<std::string_view, 4> kJwkKeys = {"kty", "n", "e", "kid"};
constexpr std::array<std::string_view, 1> kSigClaimsKeys = {"sha256"};
// Sets the size of the seen array in read_text_object, so every record's key count must stay
// within it; the four Jwk keys are the longest list.
constexpr std::size_t kMaxTextFields = 4;

constexpr TextRecord kJwksRecord{"struct Jwks", "struct Jwks with 1 element", kJwksKeys, 1};
// kty, n and e are required; kid may be left out of the object form but not out of the array form.
constexpr TextRecord kJwkRecord{"struct Jwk", "struct Jwk with 4 elements", kJwkKeys, 3};
constexpr TextRecord kSigClaimsRecord{"struct SigClaims", "struct SigClaims with 1 element",
                                      kSigClaimsKeys, 1};

// `read_field(i)` reads the value of field i, which is next in the text.
template <class ReadField>
bool read_text_object(TextReader& in, const TextRecord& record, ReadField& read_field) {
  std::array<bool, kMaxTextFields> seen{};
  std::string key;
  for (bool first = true;; first = false) {
    // next_member reports a member, the end of the object or a failure; first is true only on the
    // first pass through the loop.
    const TextReader::Step step = in.next_member(first);
    if (step == TextReader::Step::kFailed) return false;
    if (step == TextReader::Step::kEnd) break;
    if (!in.read_string(key)) return false;
    const auto it = std::find(record.keys.begin(), record.keys.end(), key);
    if (it == record.keys.end()) {
      // An unknown member is consumed whole, so reading resumes at the next member.
      if (!in.member_colon() || !in.skip_value()) return false;
      continue;
    }
    const auto field = static_cast<std::size_t>(it - record.keys.begin());
    // A null value counts as given too: the key may not come again.
    if (seen[field]) return in.fail(json::duplicate_field(*it));
    seen[field] = true;
    if (!in.member_colon() || !read_field(field)) return false;
  }
  // Required fields are checked in key order after the object has ended, so a Jwk object holding
  // only "kty" reports "n" as missing.
  for (std::size_t field = 0; field < record.required; ++field) {
    if (!seen[field]) return in.fail(json::missing_field(record.keys[field]));
  }
  return true;
}

template <class ReadField>
bool read_text_array(TextReader& in, const TextRecord& record, ReadField& read_field) {
  // In the array form every field is an element, optional ones included: ["RSA","x"] read as a Jwk
  // fails with length 2 and "struct Jwk with 4 elements".
  for (std::size_t field = 0; field < record.keys.size(); ++field) {
    const TextReader::Step step = in.next_element(field == 0);
    if (step == TextReader::Step::kFailed) return false;
    if (step == TextReader::Step::kEnd) {
      return in.fail(json::invalid_length(field, record.array_expected));
    }
    if (!read_field(field)) return false;
  }
  return in.close_fixed_array();
}

template <class ReadField>
bool read_text_record(TextReader& in, const TextRecord& record, ReadField&& read_field) {
  // Peeks rather than consumes, so a wrong kind fails with a type error naming the record; the end
  // of the text gets its own message.
  const int c = in.peek();
  if (c == TextReader::kEnd) return in.fail_peek("EOF while parsing a value");
  if (c != '{' && c != '[') return in.fail_type(record.expected);
  // leave is called only after a successful read; on failure the caller returns the reader's error
  // and reads no further.
  if (!in.enter()) return false;
  const bool ok =
      c == '{' ? read_text_object(in, record, read_field) : read_text_array(in, record, read_field);
  if (ok) in.leave();
  return ok;
}

bool read_optional_text(TextReader& in, std::optional<std::string>& out) {
  // Any value starting with 'n' is taken as null and must read as null; anything else goes to
  // read_text.
  if (in.peek() == 'n') {
    out.reset();
    return in.read_null();
  }
  std::string text;
  if (!in.read_text(text)) return false;
  out = std::move(text);
  return true;
}

bool read_jwk(TextReader& in, Jwk& jwk) {
  // Field numbers follow kJwkKeys: 0 is kty, 1 is n and 2 is e, and the default case is kid, the
  // only index left.
  return read_text_record(in, kJwkRecord, [&](std::size_t field) {
    switch (field) {
      case 0:
        return in.read_text(jwk.kty);
      case 1:
        return in.read_text(jwk.n);
      case 2:
        return in.read_text(jwk.e);
      default:
        return read_optional_text(in, jwk.kid);
    }
  });
}

bool read_jwk_list(TextReader& in, std::vector<Jwk>& keys) {
  const int c = in.peek();
  if (c == TextReader::kEnd) return in.fail_peek("EOF while parsing a value");
  // The keys member must be an array. An empty array yields an empty list, and each element may be
  // a Jwk object or its array form.
  if (c != '[') return in.fail_type("a sequence");
  if (!in.enter()) return false;
  for (bool first = true;; first = false) {
    const TextReader::Step step = in.next_element(first);
    if (step == TextReader::Step::kFailed) return false;
    if (step == TextReader::Step::kEnd) break;
    Jwk jwk;
    if (!read_jwk(in, jwk)) return false;
    keys.push_back(std::move(jwk));
  }
  in.leave();
  return true;
}

}  // namespace

// Only an object or an array can be a pack; any other kind fails with a type error naming struct
// RulePack.
Result<RulePack> read_rule_pack(nlohmann::json value) {
  if (value.is_object()) return read_rule_pack_object(value);
  if (value.is_array()) return read_rule_pack_array(value);
  return make_error(json::invalid_type(value, kRulePackExpected));
}

// Succeeds only when the record reads and expect_end holds after it; either failure returns the
// reader's error, which carries the position.
Result<Jwks> read_jwks(std::string_view text) {
  TextReader in(text);
  Jwks jwks;
  const bool ok = read_text_record(in, kJwksRecord, [&](std::size_t) {
    // The list is emptied before reading, so it holds only the elements of this one value.
    jwks.keys.clear();
    return read_jwk_list(in, jwks.keys);
  });
  if (!ok || !in.expect_end()) return make_error(in.error());
  return jwks;
}

// Has the same shape as read_jwks, but with a single required field, so the field index passed to
// the reader is ignored.
Result<SigClaims> read_sig_claims(std::string_view text) {
  TextReader in(text);
  SigClaims claims;
  const bool ok = read_text_record(in, kSigClaimsRecord,
                                   [&](std::size_t) { return in.read_text(claims.sha256); });
  if (!ok || !in.expect_end()) return make_error(in.error());
  return claims;
}

}  // namespace hg::sync
