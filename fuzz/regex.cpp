// Patterns from outside: each is refused or compiled, and a compiled one is never blind: its
// narrowed searches find exactly what plain RE2 finds, and its replacements keep text valid
// UTF-8. The answers do not depend on what ran before: a pattern compiled afresh and searched
// on a fresh thread, the same object searched again, and searched after it and the previous
// input's pattern have read each other's texts, all give one answer. Input: the pattern, a NUL
// byte, the text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support.hpp"

using namespace hg;

namespace {

struct Answer {
  fuzz::Matches matches;
  std::string replaced;
  std::string removed;
  bool operator==(const Answer&) const = default;
};

// Every search of `r` over `text`, checked against plain RE2.
Answer answer(const engine::Regex& r, std::string_view text, std::string_view what) {
  fuzz::check_never_blind(r, text, what);
  Answer a;
  a.matches = fuzz::engine_matches(r, text, nullptr);
  // Replacing keeps valid UTF-8 valid (a match never ends inside a character).
  const std::string valid = sanitize_utf8(text);
  if (r.replace_all(valid, "<$1>", a.replaced) > 0) {
    fuzz::check(fuzz::valid_utf8(a.replaced), "replacement output is valid UTF-8", what);
  }
  if (r.replace_all_literal(valid, "", a.removed) > 0) {
    fuzz::check(fuzz::valid_utf8(a.removed), "removal output is valid UTF-8", what);
  }
  return a;
}

// The previous input's compiled pattern, its text and its answer.
struct Previous {
  std::shared_ptr<const engine::Regex> regex;
  std::string text;
  std::string what;
  Answer answer;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Previous previous;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string_view pattern = input.substr(0, cut);
  // A copy, so that an empty text is one with an address, as the previous input's copy is.
  const std::string text(cut == std::string_view::npos ? std::string_view()
                                                       : input.substr(cut + 1));

  auto compiled = engine::Regex::compile(pattern);
  if (!compiled) {
    fuzz::check(!compiled.error().empty(), "a refusal says why", pattern);
    return 0;
  }
  const std::shared_ptr<const engine::Regex> r = compiled.value();
  const std::string what = std::string(pattern) + "\n--- on ---\n" + text;

  const Answer fresh = fuzz::on_fresh_thread([&] {
    auto own = engine::Regex::compile(pattern);
    fuzz::check(own.ok(), "a pattern compiles every time", what);
    return answer(*own.value(), text, what);
  });
  fuzz::check(answer(*r, text, what) == fresh, "the same answer here as on a fresh thread", what);
  fuzz::check(answer(*r, text, what) == fresh, "the same answer the second time", what);
  if (previous.regex != nullptr) {
    // Interleaved with the previous input: each pattern also reads the other's text.
    answer(*r, previous.text, what);
    answer(*previous.regex, text, previous.what);
    fuzz::check(answer(*previous.regex, previous.text, previous.what) == previous.answer,
                "the previous input's answer after this input",
                previous.what + "\n--- then ---\n" + what);
    fuzz::check(answer(*r, text, what) == fresh, "the same answer after the previous input",
                previous.what + "\n--- then ---\n" + what);
  }
  previous = Previous{r, text, what, fresh};
  return 0;
}
