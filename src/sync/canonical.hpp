#pragma once
// The canonical form of a rule pack, whose digest the server signs.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace hg::sync {

// Drops every member named "signature" at every depth; objects stay key-ordered.
nlohmann::json canonical_json(const nlohmann::json& value);

// Compact text with the exact number and escape forms the digest depends on.
std::string write_canonical(const nlohmann::json& value);

// base64url (unpadded) of SHA-256 over write_canonical(canonical_json(value)): 43 characters.
std::string pack_digest(const nlohmann::json& value);

// RFC 4648 section 5 alphabet, without "=".
std::string base64url_encode(std::string_view bytes);

// SHA-256 of the bytes (32 raw bytes).
std::string sha256(std::string_view bytes);

}  // namespace hg::sync
