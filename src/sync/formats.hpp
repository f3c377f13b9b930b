#pragma once
// The rules server's documents: the rule pack (read from a parsed document value), and the key
// set and token claims (read straight from their text, with positions in every message).
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace hg::sync {

struct ServerRule {
  std::string id;  // "id", or "name" in its place
  std::optional<std::string> type;
  std::string pattern;
  std::optional<std::string> flags;
  std::optional<std::string> severity;
  std::optional<std::vector<std::string>> file_globs;
  std::optional<nlohmann::json> redact;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> validator;
  std::optional<std::string> replacement;
  std::optional<bool> case_insensitive;
  std::optional<std::uint32_t> priority;
};

struct RulePack {
  std::string version;
  std::optional<std::uint64_t> ttl_seconds;
  std::vector<ServerRule> rules;
  std::optional<nlohmann::json> normalizers;
  std::string signature;
};

struct Jwk {
  std::string kty;
  std::string n;
  std::string e;
  std::optional<std::string> kid;
};

struct Jwks {
  std::vector<Jwk> keys;
};

struct SigClaims {
  std::string sha256;
};

// Value path: no positions in messages.
Result<RulePack> read_rule_pack(nlohmann::json value);

// Text path: document order, repeated record keys fail, messages carry the position.
Result<Jwks> read_jwks(std::string_view text);
Result<SigClaims> read_sig_claims(std::string_view text);

}  // namespace hg::sync
