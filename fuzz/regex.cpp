// Patterns from outside: each is refused or compiled, and a compiled one is never blind: its
// narrowed searches find exactly what plain RE2 finds, and its replacements keep text valid
// UTF-8. Input: the pattern, a NUL byte, the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support.hpp"

using namespace hg;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string_view pattern = input.substr(0, cut);
  const std::string_view text =
      cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

  auto compiled = engine::Regex::compile(pattern);
  if (!compiled) {
    fuzz::check(!compiled.error().empty(), "a refusal says why", pattern);
    return 0;
  }
  const engine::Regex& r = *compiled.value();
  const std::string what = std::string(pattern) + "\n--- on ---\n" + std::string(text);
  fuzz::check_never_blind(r, text, what);

  // Replacing keeps valid UTF-8 valid (a match never ends inside a character).
  const std::string valid = sanitize_utf8(text);
  std::string out;
  if (r.replace_all(valid, "<$1>", out) > 0) {
    fuzz::check(fuzz::valid_utf8(out), "replacement output is valid UTF-8", what);
  }
  std::string literal;
  if (r.replace_all_literal(valid, "", literal) > 0) {
    fuzz::check(fuzz::valid_utf8(literal), "removal output is valid UTF-8", what);
  }
  return 0;
}
