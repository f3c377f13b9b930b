#pragma once
// Pattern analysis behind the regex layer's narrowed searches: what bytes a match may hold,
// and which literals every match begins with (found in a text by literal_scan.hpp). The plan
// is plain data worked out from the pattern alone; the searcher (regex_searcher.hpp) acts on
// it. Internal to the engine.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/literal_scan.hpp"

namespace hg::engine::detail {

// Most literals a plan keeps for one pattern. At 8 the two secret key-value rules (nine
// literals) lose their prefix plans: line by line 482 ms against 408 ms (bench/redact_bench,
// as in regex_plan.cpp); 32 changes no built-in plan.
constexpr std::size_t kMaxLits = 16;

// Whether the n bytes at p are all ASCII.
bool ascii_only(const char* p, std::size_t n);

// A literal string; bit i of `ci` says that s[i] is a lower-case letter matched in either case.
struct Lit {
  std::string s;
  std::uint32_t ci = 0;
  bool operator==(const Lit&) const = default;
};

// Does the text hold U+017F or U+212A, which fold onto s and k under (?i)?
bool has_ascii_fold_partner(std::string_view text);

// Bits of RegexPlan::cls.
constexpr std::uint8_t kMember = 1;
constexpr std::uint8_t kSeed = 2;

// What the search for one pattern may skip.
struct RegexPlan {
  enum class Mode {
    kPlain,   // search the text as it is
    kPrefix,  // every match begins with one of `lits`: search only from their occurrences
    kCount,   // every match holds `need` bytes of the seed set: search only runs that do
  };
  Mode mode = Mode::kPlain;
  std::uint32_t min_len = 0;
  // Whether the bytes no match can contain are common enough to cut the text into runs worth
  // searching one by one. A match lies within one run of bytes that may belong to a match.
  bool runs = false;
  std::array<std::uint8_t, 256> cls{};  // bit 0: may belong to a match; bit 1: seed byte
  std::vector<Lit> lits;
  std::vector<std::vector<unsigned>> lit_pairs;  // TextFacts::pair_index of neighbours
  std::unique_ptr<const LiteralScan> scan;       // finds `lits`
  bool fold_sensitive = false;                   // some case-insensitive literal holds k or s
  std::uint32_t need = 0;
  int single_seed = -1;  // the seed set is this one byte
  // Necessary conditions checked against TextFacts: every match holds at least `n` bytes
  // of `bytes` (plus, with `high`, any bytes from 0x80 up).
  struct Need {
    std::vector<unsigned char> bytes;
    bool high = false;
    std::uint32_t n = 0;
  };
  std::vector<Need> needs;
  // A sharper test for runs (kCount): one part of the pattern, made of fewer kinds of byte,
  // needs `part_need` seed bytes within one run of its own bytes (bit 0 of part_cls: may
  // belong to that part; bit 1: seed). part_need 0: no such test.
  std::array<std::uint8_t, 256> part_cls{};
  std::uint32_t part_need = 0;
};

// The plan for a pattern (RE2 source with the Perl classes kept, regex_syntax.hpp); a plain plan
// when the analysis does not understand it.
std::unique_ptr<const RegexPlan> make_plan(std::string_view pattern);

}  // namespace hg::engine::detail
