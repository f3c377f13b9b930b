#pragma once
// The ten key-value passes that blank the values of sensitive keys.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/regex.hpp"

namespace hg::engine {

// The 36 upper-case key names treated as sensitive.
const std::unordered_set<std::string>& KEYS();

bool is_sensitive_key(std::string_view key);

// Runs passes 1 to 10 in order and adds their replacements to `total` (saturating).
std::string redact_key_values(std::string_view text, std::uint32_t& total);
// The same on a text owned by the caller, rewritten in place; `facts` describe the text on
// entry (or are unknown) and are kept describing it.
void redact_key_values_in_place(std::string& text, TextFacts& facts, std::uint32_t& total);

}  // namespace hg::engine
