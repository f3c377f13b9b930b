#pragma once
// Finds the leftmost occurrence of any of a few literal strings in a text in one pass over it,
// for searches that may only start where one of them stands. Immutable once built and shared
// between threads; a scan keeps no state of its own, so its answer depends only on the
// literals, the text and the starting point.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hg::engine::detail {

class LiteralScan {
 public:
  struct Literal {
    std::string bytes;
    bool caseless = false;  // ASCII letters in either case
  };

  // Null for an empty set or an empty literal.
  static std::unique_ptr<const LiteralScan> build(const std::vector<Literal>& literals);

  // Start of the leftmost occurrence at or after `from`; npos when there is none.
  std::size_t first(std::string_view text, std::size_t from) const;

 private:
  // Bytes a place must begin with to be looked at, each compared with 0x20 set (ASCII letters
  // then stand for both cases): a sieve that lets through every occurrence of a literal and
  // some other places, which `holds_at` then settles.
  struct Key {
    std::array<std::uint8_t, 3> b{};
    std::uint8_t len = 0;
    bool operator==(const Key&) const = default;
  };

  LiteralScan(std::vector<Literal> literals, std::vector<Key> keys);

  bool holds_at(std::string_view text, std::size_t i) const;
  // The sieve with wider registers: the first place from `i` on that holds a literal, or npos
  // with `i` moved to where it stopped (at most 34 bytes before the end).
  std::size_t first_wide(std::string_view text, std::size_t& i) const;
  bool passes_keys(std::string_view text, std::size_t i) const;

  std::vector<Literal> literals_;
  std::vector<Key> keys_;
  // Each key byte repeated thirty-two times, as the sieve compares them; keys of n bytes in
  // lanes_[n - 1], n lanes each.
  std::array<std::vector<std::array<std::uint8_t, 32>>, 3> lanes_;
};

}  // namespace hg::engine::detail
