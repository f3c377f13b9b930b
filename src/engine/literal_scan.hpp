#pragma once
// Finds the leftmost occurrence of any of a few literal strings in a text in one pass over it
// (Vectorscan's literal matcher), for searches that may only start where one of them stands.
// Immutable once built and shared between threads; each thread scans with its own scratch.
#include <hs/hs.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hg::engine::detail {

template <class T, hs_error_t (*Free)(T*)>
struct HsDeleter {
  void operator()(T* p) const { Free(p); }
};
using HsDatabase = std::unique_ptr<hs_database_t, HsDeleter<hs_database_t, hs_free_database>>;
using HsScratch = std::unique_ptr<hs_scratch_t, HsDeleter<hs_scratch_t, hs_free_scratch>>;

class LiteralScan {
 public:
  struct Literal {
    std::string bytes;
    bool caseless = false;  // ASCII letters in either case
  };

  // Null when Vectorscan refuses the set (it takes any non-empty literals).
  static std::unique_ptr<const LiteralScan> build(const std::vector<Literal>& literals);

  // Start of the leftmost occurrence at or after `from`; npos when there is none; nullopt when
  // the scan failed (then any position may hold one).
  std::optional<std::size_t> first(std::string_view text, std::size_t from) const;

 private:
  LiteralScan(HsDatabase db, std::vector<std::size_t> lengths, std::size_t longest)
      : db_(std::move(db)), lengths_(std::move(lengths)), longest_(longest) {}

  HsDatabase db_;
  std::vector<std::size_t> lengths_;  // by literal id
  std::size_t longest_;
};

}  // namespace hg::engine::detail
