#pragma once
// What a regular-expression search hands back: one match, the capture groups it fills in, and
// the callable a walk over matches reports them to.
#include <cstddef>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

namespace hg::engine {

// One match: byte offsets into the searched text. groups[0] is the whole match; a group
// that did not take part has data() == nullptr.
struct Match {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<std::string_view> groups;
};

// Which capture groups a search fills in besides the whole match: none (false), every one
// (true), or the first few. RE2's cost for each match grows with the number of groups asked
// for, so a replacement asks only for those its template names.
class Groups {
 public:
  constexpr Groups(bool all) : last_(all ? kAll : 0) {}  // NOLINT(google-explicit-constructor)
  // Groups 1 to `last`.
  static constexpr Groups up_to(int last) {
    Groups g(false);
    g.last_ = last;
    return g;
  }
  // Entries of Match::groups for an expression of `count` groups.
  int entries(int count) const { return 1 + (last_ < count ? last_ : count); }

 private:
  static constexpr int kAll = 1 << 30;
  int last_;
};

// A borrowed callable bool(const Match&): lets the walk over matches live out of line without
// the allocation std::function may make. It must not outlive the callable it was made from,
// which is why it is only ever a parameter.
class MatchSink {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, MatchSink> &&
           std::is_invocable_r_v<bool, F&, const Match&>) MatchSink(F&& f)
  noexcept  // NOLINT(google-explicit-constructor)
      : callable_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* callable, const Match& m) -> bool {
          return (*static_cast<std::remove_reference_t<F>*>(callable))(m);
        }) {}

  bool operator()(const Match& m) const { return call_(callable_, m); }

 private:
  void* callable_;
  bool (*call_)(void* callable, const Match& m);
};

}  // namespace hg::engine
