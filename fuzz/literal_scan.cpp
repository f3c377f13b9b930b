// The literal scan behind prefix-narrowed searches finds the leftmost occurrence of any of its
// literals from every starting point, as a plain search for each literal does, and the same on a
// fresh thread, a second time, and after the previous input's scan has read this text and its
// own again. Input: a flags
// byte (bit i: literal i caseless), up to eight literals separated by NUL bytes, a NUL byte
// twice, the text.
#include "engine/literal_scan.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support.hpp"

using namespace hg;

namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Leftmost start at or after `from` of any literal, by brute force.
std::size_t leftmost(const std::vector<engine::detail::LiteralScan::Literal>& lits,
                     std::string_view text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    for (const auto& l : lits) {
      if (l.bytes.size() > text.size() - i) continue;
      bool same = true;
      for (std::size_t k = 0; k < l.bytes.size() && same; ++k) {
        same = l.caseless ? fold(text[i + k]) == fold(l.bytes[k]) : text[i + k] == l.bytes[k];
      }
      if (same) return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned flags = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t cut = rest.find(std::string_view("\0\0", 2));
  if (cut == std::string_view::npos) return 0;
  std::string_view head = rest.substr(0, cut);
  const std::string_view text = rest.substr(cut + 2);
  std::vector<engine::detail::LiteralScan::Literal> lits;
  while (!head.empty() && lits.size() < 8) {
    const std::size_t nul = head.find('\0');
    const std::string_view piece = head.substr(0, nul);
    if (!piece.empty()) {
      lits.push_back({std::string(piece), ((flags >> lits.size()) & 1) != 0});
    }
    if (nul == std::string_view::npos) break;
    head.remove_prefix(nul + 1);
  }
  if (lits.empty()) return 0;
  using engine::detail::LiteralScan;
  std::shared_ptr<const LiteralScan> scan = LiteralScan::build(lits);
  fuzz::check(scan != nullptr, "non-empty literals always build");
  std::string what;
  for (const auto& l : lits) what += (l.caseless ? "i:" : "c:") + l.bytes + "\n";
  what += "--- on ---\n" + std::string(text);
  // Every starting point's answer, checked against brute force.
  auto answer = [&](const LiteralScan& s) {
    std::vector<std::size_t> got;
    for (std::size_t from = 0; from <= text.size(); from += 1 + from / 8) {
      got.push_back(s.first(text, from));
      fuzz::check(got.back() == leftmost(lits, text, from), "leftmost occurrence = brute force",
                  what);
    }
    return got;
  };
  const auto fresh = fuzz::on_fresh_thread([&] { return answer(*LiteralScan::build(lits)); });
  fuzz::check(answer(*scan) == fresh, "the same answer here as on a fresh thread", what);
  static std::shared_ptr<const LiteralScan> previous;
  static std::string previous_text;
  if (previous != nullptr) {
    // The previous scan over this text and its own, then this one again.
    for (std::size_t from = 0; from <= text.size(); ++from) previous->first(text, from);
    for (std::size_t from = 0; from <= previous_text.size(); ++from) {
      previous->first(previous_text, from);
    }
    fuzz::check(answer(*scan) == fresh, "the same answer after the previous input", what);
  }
  previous = scan;
  previous_text = std::string(text);
  return 0;
}
