#include "engine/literal_scan.hpp"

#include <algorithm>

namespace hg::engine::detail {
namespace {

// The calling thread's scratch, grown (hs_alloc_scratch) only when a scan finds it too small
// for its database.
HsScratch& thread_scratch() {
  thread_local HsScratch scratch;
  return scratch;
}

hs_error_t scan_with_scratch(const hs_database_t* db, const char* data, unsigned length,
                             match_event_handler on, void* context) {
  HsScratch& scratch = thread_scratch();
  if (scratch != nullptr) {
    const hs_error_t rc = hs_scan(db, data, length, 0, scratch.get(), on, context);
    if (rc != HS_INVALID) return rc;
  }
  hs_scratch_t* s = scratch.get();
  if (hs_alloc_scratch(db, &s) != HS_SUCCESS) return HS_NOMEM;
  scratch.release();
  scratch.reset(s);
  return hs_scan(db, data, length, 0, s, on, context);
}

struct Leftmost {
  const std::vector<std::size_t>* lengths;
  std::size_t start = std::string_view::npos;  // leftmost start seen, or npos
  std::size_t end = 0;                         // end of the first match reported
};

int first_match(unsigned id, unsigned long long, unsigned long long to, unsigned, void* context) {
  auto& l = *static_cast<Leftmost*>(context);
  l.end = static_cast<std::size_t>(to);
  l.start = l.end - (*l.lengths)[id];
  return 1;  // stop: no match ends before this one
}

int each_match(unsigned id, unsigned long long, unsigned long long to, unsigned, void* context) {
  auto& l = *static_cast<Leftmost*>(context);
  l.start = std::min(l.start, static_cast<std::size_t>(to) - (*l.lengths)[id]);
  return 0;
}

}  // namespace

std::unique_ptr<const LiteralScan> LiteralScan::build(const std::vector<Literal>& literals) {
  if (literals.empty()) return nullptr;
  std::vector<const char*> expressions;
  std::vector<std::size_t> lengths;
  std::vector<unsigned> flags;
  std::vector<unsigned> ids;
  for (const Literal& l : literals) {
    if (l.bytes.empty()) return nullptr;
    expressions.push_back(l.bytes.data());
    lengths.push_back(l.bytes.size());
    // Only the first occurrence of each literal can be the leftmost one.
    flags.push_back(HS_FLAG_SINGLEMATCH | (l.caseless ? HS_FLAG_CASELESS : 0u));
    ids.push_back(static_cast<unsigned>(ids.size()));
  }
  hs_database_t* raw = nullptr;
  hs_compile_error_t* error = nullptr;
  if (hs_compile_lit_multi(expressions.data(), flags.data(), ids.data(), lengths.data(),
                           static_cast<unsigned>(expressions.size()), HS_MODE_BLOCK, nullptr, &raw,
                           &error) != HS_SUCCESS) {
    hs_free_compile_error(error);
    return nullptr;
  }
  HsDatabase db(raw);
  const std::size_t longest = *std::max_element(lengths.begin(), lengths.end());
  return std::unique_ptr<const LiteralScan>(
      new LiteralScan(std::move(db), std::move(lengths), longest));
}

std::optional<std::size_t> LiteralScan::first(std::string_view text, std::size_t from) const {
  if (from >= text.size()) return std::string_view::npos;
  if (text.size() - from > 0xFFFFFFFFu) return std::nullopt;  // more than one scan takes
  auto scan = [&](std::size_t a, std::size_t b, match_event_handler on, Leftmost& l) {
    const hs_error_t rc =
        scan_with_scratch(db_.get(), text.data() + a, static_cast<unsigned>(b - a), on, &l);
    return rc == HS_SUCCESS || rc == HS_SCAN_TERMINATED;
  };
  // Matches are reported in order of their end, and the one that ends first need not start
  // first: a longer literal may start before it and end after it. Such a literal ends before
  // the first one's start plus the longest length and, since none ends earlier, starts no
  // earlier than the first end minus the longest length: a second look at those few bytes
  // settles it.
  Leftmost first{&lengths_};
  if (!scan(from, text.size(), first_match, first)) return std::nullopt;
  if (first.start == std::string_view::npos) return first.start;
  const std::size_t end = from + first.end;
  const std::size_t a = end - std::min(end - from, longest_);
  const std::size_t b = std::min(text.size(), from + first.start + longest_);
  Leftmost near{&lengths_, first.start + from - a};
  if (!scan(a, b, each_match, near)) return std::nullopt;
  return a + near.start;
}

}  // namespace hg::engine::detail
