#include "engine/regex_plan.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <optional>
#include <utility>

#include "base/saturating.hpp"
#include "base/utf8.hpp"
#include "engine/regex_text_facts.hpp"

namespace hg::engine::detail {

// ---------------------------------------------------------------------------------------------
// Byte scanning helpers.

bool ascii_only(const char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ull) return false;
  }
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Pattern analysis. A pattern is parsed into a small tree that over-approximates what it can
// match: every byte a match may contain, the least number of bytes of a chosen set in any
// match, and the literal strings every match must begin with. Anything the parser does not
// know gives up, and the pattern is then searched plainly. Bytes from 0x80 up stand for every
// non-ASCII character, so the facts hold for any text.

struct ByteSet {
  std::array<std::uint64_t, 4> w{};

  void add(unsigned c) { w[c >> 6] |= 1ull << (c & 63); }
  bool has(unsigned c) const { return ((w[c >> 6] >> (c & 63)) & 1) != 0; }
  void add_range(unsigned lo, unsigned hi) {
    for (unsigned c = lo; c <= hi && c < 256; ++c) add(c);
  }
  void add_high() { w[2] = w[3] = ~0ull; }
  bool has_high() const { return w[2] != 0 || w[3] != 0; }
  void add(const ByteSet& o) {
    for (int i = 0; i < 4; ++i) w[i] |= o.w[i];
  }
  bool subset_of(const ByteSet& o) const {
    for (int i = 0; i < 4; ++i) {
      if ((w[i] & ~o.w[i]) != 0) return false;
    }
    return true;
  }
  bool operator==(const ByteSet&) const = default;
  int ascii_count() const { return std::popcount(w[0]) + std::popcount(w[1]); }
  // ASCII bytes not in this set.
  ByteSet ascii_complement() const {
    ByteSet r;
    r.w[0] = ~w[0];
    r.w[1] = ~w[1];
    return r;
  }
  static ByteSet all() {
    ByteSet s;
    s.w.fill(~0ull);
    return s;
  }
};

bool is_ascii_letter(unsigned c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Under (?i) RE2 folds ASCII letters together, and also k with U+212A KELVIN SIGN and s with
// U+017F LATIN SMALL LETTER LONG S; no other character outside ASCII folds onto ASCII.
void fold_set(ByteSet& s) {
  for (unsigned c = 'a'; c <= 'z'; ++c) {
    if (s.has(c) || s.has(c - 32)) {
      s.add(c);
      s.add(c - 32);
    }
  }
  if (s.has('k') || s.has('s')) s.add_high();
}

using LitSet = std::vector<Lit>;

// Thresholds of the analysis. None of them bears on exactness (every plan finds what plain RE2
// finds); they choose how a search is narrowed. The figures quoted are CPU times from
// bench/redact_bench (Release, one pinned core of a busy machine, median of three; two runs of
// the unchanged code differed by up to 2% on the 10 MiB cases and 15% on the small ones) with
// the one value changed: whole text 10 MiB 432 ms, line by line 408 ms as chosen. Where no
// built-in rule's plan changes over a range of values, no benchmark can tell them apart; the
// value then only bounds the analysis for patterns from outside.

// Longest literal kept; longer ones are cut (a prefix of a required literal is required too).
// 8 and 32 change five to eight built-in plans and measured 431/397 ms and 406/389 ms: within
// this machine's noise of 16.
constexpr std::size_t kMaxLitLen = 16;
// A class of at most this many ASCII bytes (and nothing else) is multiplied out into literals.
// No built-in plan changes from 2 to 8.
constexpr int kMaxClassLits = 4;
// A bounded repetition of at most this many is multiplied out into literals. No built-in plan
// changes from 2 to 8.
constexpr int kMaxExactRepeat = 4;
// Counts in {n,m} are read up to this; a larger count only makes min_len an under-estimate.
constexpr int kCountCap = 100000;
// Runs of member bytes are worth searching one by one when the bytes outside them make at
// least this share of log text (white space alone is about an eighth). No built-in plan
// changes down to 0.02; 0.15 takes runs from five plans and measured 450/418 ms.
constexpr double kMinGapShare = 0.05;
// Necessary byte counts checked against a short text's facts: at most this many, of sets of
// at most kMaxNeedBytes ASCII bytes (larger sets are nearly always there and take long to add
// up). One need or six measured 413/435 and 452/420 ms (noise); sets of up to 8 bytes measured
// 439/451 ms and of up to 64 bytes 444/539 ms (line by line a third slower).
constexpr std::size_t kMaxNeeds = 3;
constexpr int kMaxNeedBytes = 16;
// Literals narrow the search when their first kHitChars bytes together are expected at fewer
// than kMaxPrefixHits of the places in log text; commoner literals would stop the search at
// nearly every run. Two bytes instead of three turn five prefix plans into count plans and
// measured 507/731 ms; four bytes, and any hit share from 0.0005 to 0.008, change no plan.
constexpr std::size_t kHitChars = 3;
constexpr double kMaxPrefixHits = 0.002;
// Without a run structure (nearly every byte may belong to a match), counting seed bytes pays
// only when the seeds make less than this share of log text. No built-in plan changes from
// 0.005 to 0.08.
constexpr double kMaxSeedShare = 0.02;
// The sharper test of one part of a concatenation is kept when it needs at least kMinPartNeed
// of its seeds and its expected cut (seeds needed times the share of bytes it excludes) is
// above kMinPartGain. A gain of 0.3 drops the UUID rule's part test and measured 477/431 ms;
// 0.03 changes no plan. A need of 1 or 4 measured 433/406 and 416/462 ms.
constexpr std::uint32_t kMinPartNeed = 2;
constexpr double kMinPartGain = 0.1;

struct Node {
  enum class Kind { kAtom, kEmpty, kConcat, kAlt, kRepeat };
  Kind kind = Kind::kEmpty;
  ByteSet set;              // kAtom: every byte a character it matches may contain
  LitSet lits;              // kAtom: its one-character strings, when known exactly
  std::vector<Node> kids;   // kConcat, kAlt, kRepeat
  int min = 0;              // kRepeat
  int max = -1;             // kRepeat; -1: unbounded
  bool flags_only = false;  // kEmpty made by (?flags), which a quantifier does not bind to
};

class Parser {
 public:
  explicit Parser(std::string_view p) : p_(p) {}

  bool parse(Node& out) { return alternation(out) && i_ == p_.size(); }

 private:
  // Deeper nesting is left to plain search: it bounds the parser's recursion, not a speed.
  static constexpr int kMaxDepth = 200;

  bool at_end() const { return i_ >= p_.size(); }
  char peek(std::size_t k = 0) const { return i_ + k < p_.size() ? p_[i_ + k] : '\0'; }

  bool alternation(Node& out) {
    if (++depth_ > kMaxDepth) return false;
    Node first;
    if (!concatenation(first)) return false;
    if (at_end() || peek() != '|') {
      out = std::move(first);
      --depth_;
      return true;
    }
    out = Node{};
    out.kind = Node::Kind::kAlt;
    out.kids.push_back(std::move(first));
    while (!at_end() && peek() == '|') {
      ++i_;
      Node next;
      if (!concatenation(next)) return false;
      out.kids.push_back(std::move(next));
    }
    --depth_;
    return true;
  }

  bool concatenation(Node& out) {
    out = Node{};
    out.kind = Node::Kind::kConcat;
    while (!at_end() && peek() != '|' && peek() != ')') {
      Node a;
      if (!atom(a)) return false;
      // RE2 lets a quantifier after (?flags) repeat the item before the group; the patterns
      // that reach here never do that, so it is not modelled.
      if (a.flags_only && starts_quantifier()) return false;
      if (!quantifiers(a)) return false;
      out.kids.push_back(std::move(a));
    }
    return true;
  }

  bool starts_quantifier() {
    const char c = peek();
    if (c == '*' || c == '+' || c == '?') return true;
    int lo = 0;
    int hi = 0;
    const std::size_t save = i_;
    const bool counted = c == '{' && counted_repeat(lo, hi);
    i_ = save;
    return counted;
  }

  // {n}, {n,} or {n,m}; anything else leaves `{` a literal.
  bool counted_repeat(int& lo, int& hi) {
    std::size_t j = i_ + 1;
    auto digits = [&](int& v) {
      const std::size_t s = j;
      v = 0;
      while (j < p_.size() && p_[j] >= '0' && p_[j] <= '9') {
        v = std::min(v * 10 + (p_[j] - '0'), kCountCap);
        ++j;
      }
      return j > s;
    };
    if (!digits(lo)) return false;
    hi = lo;
    if (j < p_.size() && p_[j] == ',') {
      ++j;
      if (!digits(hi)) hi = -1;
    }
    if (j >= p_.size() || p_[j] != '}') return false;
    i_ = j + 1;
    return true;
  }

  bool quantifiers(Node& a) {
    while (!at_end()) {
      int lo = 0;
      int hi = -1;
      const char c = peek();
      if (c == '*') {
        ++i_;
      } else if (c == '+') {
        lo = 1;
        ++i_;
      } else if (c == '?') {
        hi = 1;
        ++i_;
      } else if (c == '{' && counted_repeat(lo, hi)) {
      } else {
        break;
      }
      if (peek() == '?') ++i_;  // non-greedy: the same strings
      Node r;
      r.kind = Node::Kind::kRepeat;
      r.min = lo;
      r.max = hi;
      r.kids.push_back(std::move(a));
      a = std::move(r);
    }
    return true;
  }

  void literal(Node& out, unsigned c) {
    out = Node{};
    out.kind = Node::Kind::kAtom;
    if (c >= 0x80) {
      out.set.add_high();
      if (fold_) {  // U+212A and U+017F fold onto k and s
        ByteSet ks;
        ks.add('k');
        ks.add('s');
        fold_set(ks);
        out.set.add(ks);
      }
      return;
    }
    if (fold_ && is_ascii_letter(c)) {
      const unsigned lower = c | 0x20;
      out.set.add(lower);
      fold_set(out.set);
      out.lits.push_back(Lit{std::string(1, static_cast<char>(lower)), 1});
      return;
    }
    out.set.add(c);
    out.lits.push_back(Lit{std::string(1, static_cast<char>(c)), 0});
  }

  // Decodes one UTF-8 character at i_ (pattern text is UTF-8); an ill-formed sequence counts
  // as U+FFFD, non-ASCII like any character from 0x80 up.
  unsigned utf8_char() {
    const Utf8Sequence seq = scan_utf8(p_, i_);
    const char32_t cp = decode_utf8(p_, i_, seq);
    i_ += seq.length;
    return static_cast<unsigned>(cp);
  }

  // Perl classes: the exact ASCII part and, for the over-approximation, every non-ASCII byte.
  static bool perl_class(char e, ByteSet& ascii_part) {
    ByteSet s;
    switch (e | 0x20) {
      case 'd':
        s.add_range('0', '9');
        break;
      case 's':
        s.add_range(0x09, 0x0D);
        s.add(' ');
        break;
      case 'w':
        s.add_range('0', '9');
        s.add_range('A', 'Z');
        s.add_range('a', 'z');
        s.add('_');
        break;
      default:
        return false;
    }
    ascii_part = (e >= 'A' && e <= 'Z') ? s.ascii_complement() : s;
    return true;
  }

  // \x.., \n and friends, punctuation; returns false for anything else.
  bool escaped_char(char e, unsigned& cp) {
    switch (e) {
      case 'n':
        cp = 0x0A;
        return true;
      case 't':
        cp = 0x09;
        return true;
      case 'r':
        cp = 0x0D;
        return true;
      case 'f':
        cp = 0x0C;
        return true;
      case 'v':
        cp = 0x0B;
        return true;
      case 'a':
        cp = 0x07;
        return true;
      case 'x': {
        unsigned v = 0;
        std::size_t j = i_;
        if (j < p_.size() && p_[j] == '{') {
          const std::size_t close = p_.find('}', j);
          if (close == std::string_view::npos || close == j + 1) return false;
          for (std::size_t k = j + 1; k < close; ++k) {
            const int d = hex_value(p_[k]);
            if (d < 0 || v > 0x10FFFF) return false;
            v = v * 16 + static_cast<unsigned>(d);
          }
          i_ = close + 1;
        } else {
          if (j + 2 > p_.size()) return false;
          const int d1 = hex_value(p_[j]);
          const int d2 = hex_value(p_[j + 1]);
          if (d1 < 0 || d2 < 0) return false;
          v = static_cast<unsigned>(d1 * 16 + d2);
          i_ = j + 2;
        }
        cp = v;
        return true;
      }
    }
    const auto u = static_cast<unsigned char>(e);
    if (u < 0x80 && !std::isalnum(u) && u > 0x20) {
      cp = u;
      return true;
    }
    return false;
  }

  // \p{...}, \pL and the negated forms: the name is skipped, the set is everything.
  bool skip_property() {
    if (at_end()) return false;
    if (peek() == '{') {
      const std::size_t close = p_.find('}', i_);
      if (close == std::string_view::npos) return false;
      i_ = close + 1;
    } else {
      ++i_;
    }
    return true;
  }

  bool atom(Node& out) {
    const char c = peek();
    if (c == '(') return group(out);
    if (c == '[') return bracket(out);
    // A { that begins no counted repetition is a literal to RE2; the patterns that reach here
    // never hold one, so it is not modelled.
    if (c == '*' || c == '+' || c == '?' || c == '{') return false;
    if (c == '.') {
      ++i_;
      out = Node{};
      out.kind = Node::Kind::kAtom;
      out.set = ByteSet::all();
      if (!dot_nl_) out.set.w[0] &= ~(1ull << '\n');
      return true;
    }
    if (c == '^' || c == '$') {
      ++i_;
      out = Node{};
      return true;
    }
    if (c == '\\') return escape(out);
    literal(out, utf8_char());
    return true;
  }

  bool escape(Node& out) {
    ++i_;
    if (at_end()) return false;
    const char e = p_[i_++];
    out = Node{};
    ByteSet ascii_part;
    if (perl_class(e, ascii_part)) {
      out.kind = Node::Kind::kAtom;
      out.set = ascii_part;
      out.set.add_high();
      if (fold_) fold_set(out.set);
      return true;
    }
    switch (e) {
      case 'b':
      case 'B':
      case 'A':
      case 'z':
        return true;  // empty-width
      case 'p':
      case 'P':
        out.kind = Node::Kind::kAtom;
        out.set = ByteSet::all();
        return skip_property();
    }
    unsigned cp = 0;
    if (!escaped_char(e, cp)) return false;
    literal(out, cp);
    return true;
  }

  bool group(Node& out) {
    ++i_;  // (
    const bool saved_fold = fold_;
    const bool saved_dot_nl = dot_nl_;
    if (peek() == '?') {
      ++i_;
      if (peek() == 'P' && peek(1) == '<') {
        const std::size_t close = p_.find('>', i_);
        if (close == std::string_view::npos) return false;
        i_ = close + 1;
      } else if (peek() == ':') {
        ++i_;
      } else {
        bool negate = false;
        bool any = false;
        while (!at_end() && peek() != ')' && peek() != ':') {
          const char f = p_[i_++];
          if (f == '-') {
            if (negate) return false;
            negate = true;
            continue;
          }
          if (f == 'i') {
            fold_ = !negate;
          } else if (f == 's') {
            dot_nl_ = !negate;
          } else if (f != 'm' && f != 'U') {
            return false;
          }
          any = true;
        }
        if (at_end() || !any) return false;
        if (p_[i_++] == ')') {  // (?flags): they hold to the end of the enclosing group
          out = Node{};
          out.flags_only = true;
          return true;
        }
      }
    }
    Node inner;
    if (!alternation(inner)) return false;
    if (at_end() || peek() != ')') return false;
    ++i_;
    fold_ = saved_fold;
    dot_nl_ = saved_dot_nl;
    out = std::move(inner);
    return true;
  }

  // One item of a bracket: a character (cp) or a class (set). Returns false if unknown.
  bool bracket_item(bool& is_class, unsigned& cp, ByteSet& over, ByteSet& under) {
    is_class = false;
    if (peek() == '\\') {
      ++i_;
      if (at_end()) return false;
      const char e = p_[i_++];
      ByteSet ascii_part;
      if (perl_class(e, ascii_part)) {
        is_class = true;
        over = ascii_part;
        over.add_high();
        under = ascii_part;
        return true;
      }
      if (e == 'p' || e == 'P') {
        is_class = true;
        over = ByteSet::all();
        under = ByteSet{};
        return skip_property();
      }
      return escaped_char(e, cp);
    }
    cp = utf8_char();
    return true;
  }

  bool bracket(Node& out) {
    ++i_;  // [
    bool negated = false;
    if (peek() == '^') {
      negated = true;
      ++i_;
    }
    ByteSet over;   // contains every member's bytes
    ByteSet under;  // ASCII members known for sure
    bool first = true;
    while (true) {
      if (at_end()) return false;
      if (peek() == ']' && !first) {
        ++i_;
        break;
      }
      first = false;
      if (peek() == '[') {
        // A POSIX class is taken as everything. Any other [ is a literal to RE2, which the
        // patterns that reach here always escape.
        if (peek(1) != ':') return false;
        const std::size_t close = p_.find(":]", i_ + 2);
        if (close == std::string_view::npos) return false;
        i_ = close + 2;
        over = ByteSet::all();
        continue;
      }
      bool is_class = false;
      unsigned lo = 0;
      ByteSet item_over;
      ByteSet item_under;
      if (!bracket_item(is_class, lo, item_over, item_under)) return false;
      if (is_class) {
        if (peek() == '-' && peek(1) != ']') return false;
        over.add(item_over);
        under.add(item_under);
        continue;
      }
      unsigned hi = lo;
      if (peek() == '-' && peek(1) != ']' && i_ + 1 < p_.size()) {
        ++i_;
        bool hi_class = false;
        if (!bracket_item(hi_class, hi, item_over, item_under) || hi_class || hi < lo) {
          return false;
        }
      }
      if (lo < 0x80) {
        over.add_range(lo, std::min(hi, 0x7Fu));
        under.add_range(lo, std::min(hi, 0x7Fu));
      }
      if (hi >= 0x80) {
        over.add_high();
        if (fold_) {  // U+212A and U+017F fold onto k and s
          over.add('k');
          over.add('K');
          over.add('s');
          over.add('S');
        }
      }
    }
    if (fold_) {
      fold_set(over);
      const bool under_high = under.has_high();
      fold_set(under);
      if (!under_high) under.w[2] = under.w[3] = 0;
    }
    out = Node{};
    out.kind = Node::Kind::kAtom;
    if (negated) {
      out.set = under.ascii_complement();
      out.set.add_high();
      return true;
    }
    out.set = over;
    if (!over.has_high() && over == under && over.ascii_count() <= kMaxClassLits) {
      for (unsigned c = 0; c < 128; ++c) {
        if (over.has(c)) out.lits.push_back(Lit{std::string(1, static_cast<char>(c)), 0});
      }
    }
    return true;
  }

  std::string_view p_;
  std::size_t i_ = 0;
  int depth_ = 0;
  bool fold_ = false;
  bool dot_nl_ = false;
};

// Least number of bytes of `x` in any match (with `x` everything: the least length).
std::uint32_t min_count(const Node& n, const ByteSet& x) {
  switch (n.kind) {
    case Node::Kind::kAtom:
      return n.set.subset_of(x) ? 1 : 0;
    case Node::Kind::kEmpty:
      return 0;
    case Node::Kind::kConcat: {
      std::uint32_t sum = 0;
      for (const Node& k : n.kids) sum = add_saturating(sum, min_count(k, x));
      return sum;
    }
    case Node::Kind::kAlt: {
      std::uint32_t best = 0xFFFFFFFFu;
      for (const Node& k : n.kids) best = std::min(best, min_count(k, x));
      return best;
    }
    case Node::Kind::kRepeat:
      return static_cast<std::uint32_t>(std::min<std::uint64_t>(
          static_cast<std::uint64_t>(n.min) * min_count(n.kids[0], x), 0xFFFFFFFFull));
  }
  return 0;
}

void consumed(const Node& n, ByteSet& out) {
  if (n.kind == Node::Kind::kAtom) out.add(n.set);
  for (const Node& k : n.kids) consumed(k, out);
}

void atom_sets(const Node& n, std::vector<ByteSet>& out) {
  if (n.kind == Node::Kind::kAtom && std::find(out.begin(), out.end(), n.set) == out.end()) {
    out.push_back(n.set);
  }
  for (const Node& k : n.kids) atom_sets(k, out);
}

void add_unique(LitSet& set, Lit lit) {
  if (std::find(set.begin(), set.end(), lit) == set.end()) set.push_back(std::move(lit));
}

std::optional<LitSet> cross(const LitSet& a, const LitSet& b) {
  if (a.size() * b.size() > kMaxLits) return std::nullopt;
  LitSet out;
  for (const Lit& x : a) {
    for (const Lit& y : b) {
      if (x.s.size() + y.s.size() > kMaxLitLen) return std::nullopt;
      add_unique(out, Lit{x.s + y.s, x.ci | (y.ci << x.s.size())});
    }
  }
  return out;
}

// The strings a node can match, when they are few and short.
std::optional<LitSet> exact(const Node& n) {
  switch (n.kind) {
    case Node::Kind::kAtom:
      if (n.lits.empty()) return std::nullopt;
      return n.lits;
    case Node::Kind::kEmpty:
      return LitSet{Lit{}};
    case Node::Kind::kConcat: {
      LitSet cur{Lit{}};
      for (const Node& k : n.kids) {
        auto e = exact(k);
        if (!e) return std::nullopt;
        auto next = cross(cur, *e);
        if (!next) return std::nullopt;
        cur = std::move(*next);
      }
      return cur;
    }
    case Node::Kind::kAlt: {
      LitSet out;
      for (const Node& k : n.kids) {
        auto e = exact(k);
        if (!e) return std::nullopt;
        for (Lit& l : *e) add_unique(out, std::move(l));
        if (out.size() > kMaxLits) return std::nullopt;
      }
      return out;
    }
    case Node::Kind::kRepeat: {
      if (n.max < 0 || n.max > kMaxExactRepeat) return std::nullopt;
      auto e = exact(n.kids[0]);
      if (!e) return std::nullopt;
      LitSet out;
      LitSet power{Lit{}};
      for (int r = 0; r <= n.max; ++r) {
        if (r >= n.min) {
          for (const Lit& l : power) add_unique(out, l);
        }
        if (r == n.max) break;
        auto next = cross(power, *e);
        if (!next) return std::nullopt;
        power = std::move(*next);
      }
      if (out.size() > kMaxLits) return std::nullopt;
      return out;
    }
  }
  return std::nullopt;
}

bool has_empty(const LitSet& set) {
  return std::any_of(set.begin(), set.end(), [](const Lit& l) { return l.s.empty(); });
}

// Strings one of which begins every match (none of them empty), when known.
std::optional<LitSet> prefixes(const Node& n) {
  if (auto e = exact(n); e && !has_empty(*e)) return e;
  switch (n.kind) {
    case Node::Kind::kConcat: {
      LitSet cur{Lit{}};
      for (const Node& k : n.kids) {
        if (auto e = exact(k)) {
          auto next = cross(cur, *e);
          if (!next) break;
          cur = std::move(*next);
          continue;
        }
        if (auto p = prefixes(k)) {
          if (auto next = cross(cur, *p)) cur = std::move(*next);
        }
        break;
      }
      if (has_empty(cur)) return std::nullopt;
      return cur;
    }
    case Node::Kind::kAlt: {
      LitSet out;
      for (const Node& k : n.kids) {
        auto p = prefixes(k);
        if (!p) return std::nullopt;
        for (Lit& l : *p) add_unique(out, std::move(l));
        if (out.size() > kMaxLits) return std::nullopt;
      }
      return out;
    }
    case Node::Kind::kRepeat:
      if (n.min >= 1) return prefixes(n.kids[0]);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Rough share of each byte in log text; it only steers which facts the search uses.
const std::array<double, 256>& byte_share() {
  static const std::array<double, 256> share = [] {
    std::array<double, 256> f{};
    for (int c = 0; c < 256; ++c) f[c] = c >= 0x80 ? 0.0002 : 0.002;
    for (char c : std::string_view("etaoinsr")) f[static_cast<unsigned char>(c)] = 0.04;
    for (char c : std::string_view("hldcum")) f[static_cast<unsigned char>(c)] = 0.025;
    for (char c : std::string_view("fpgwyb")) f[static_cast<unsigned char>(c)] = 0.012;
    for (char c : std::string_view("vk")) f[static_cast<unsigned char>(c)] = 0.006;
    for (char c : std::string_view("xjqz")) f[static_cast<unsigned char>(c)] = 0.002;
    for (int c = 'A'; c <= 'Z'; ++c) f[c] = 0.004;
    for (int c = '0'; c <= '9'; ++c) f[c] = 0.015;
    f[' '] = 0.12;
    f['\n'] = 0.012;
    for (char c : std::string_view("-.:/_\"")) f[static_cast<unsigned char>(c)] = 0.01;
    for (char c : std::string_view("=,")) f[static_cast<unsigned char>(c)] = 0.006;
    return f;
  }();
  return share;
}

double share_of(const ByteSet& s) {
  double sum = 0;
  for (unsigned c = 0; c < 256; ++c) {
    if (s.has(c)) sum += byte_share()[c];
  }
  return sum;
}

double share_of_lit_char(const Lit& l, std::size_t i) {
  const auto c = static_cast<unsigned char>(l.s[i]);
  double f = byte_share()[c];
  if ((l.ci >> i) & 1) f += byte_share()[c ^ 0x20];
  return f;
}

// Does the text hold U+017F or U+212A, which fold onto s and k under (?i)?
bool has_ascii_fold_partner(std::string_view text) {
  return text.find("\xC5\xBF") != std::string_view::npos ||
         text.find("\xE2\x84\xAA") != std::string_view::npos;
}

std::unique_ptr<const RegexPlan> make_plan(std::string_view pattern) {
  auto plan = std::make_unique<RegexPlan>();
  Node root;
  if (!Parser(pattern).parse(root)) return plan;

  ByteSet members;
  consumed(root, members);
  const ByteSet all = ByteSet::all();
  plan->min_len = min_count(root, all);
  if (plan->min_len == 0) return plan;  // may match empty: leave the iteration to RE2
  plan->runs = share_of(members.ascii_complement()) >= kMinGapShare;
  for (unsigned c = 0; c < 256; ++c) {
    if (members.has(c)) plan->cls[c] |= kMember;
  }

  std::vector<ByteSet> sets;
  atom_sets(root, sets);
  {
    std::vector<std::pair<double, RegexPlan::Need>> needs;
    for (const ByteSet& s : sets) {
      RegexPlan::Need need;
      need.n = min_count(root, s);
      if (need.n == 0 || s.ascii_count() > kMaxNeedBytes) continue;
      need.high = s.has_high();
      for (unsigned c = 0; c < 128; ++c) {
        if (s.has(c)) need.bytes.push_back(static_cast<unsigned char>(c));
      }
      needs.emplace_back(share_of(s) / need.n, std::move(need));
    }
    std::stable_sort(needs.begin(), needs.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (std::size_t k = 0; k < needs.size() && k < kMaxNeeds; ++k) {
      plan->needs.push_back(std::move(needs[k].second));
    }
  }

  if (auto p = prefixes(root)) {
    // Drop strings that begin with another of the set: the shorter one finds them too.
    LitSet set;
    for (const Lit& l : *p) {
      const bool covered = std::any_of(p->begin(), p->end(), [&](const Lit& o) {
        return !(o == l) && o.s.size() < l.s.size() && l.s.compare(0, o.s.size(), o.s) == 0 &&
               (l.ci & ((1u << o.s.size()) - 1)) == o.ci;
      });
      if (!covered) set.push_back(l);
    }
    double hits = 0;
    for (const Lit& l : set) {
      double h = 1;
      for (std::size_t i = 0; i < l.s.size() && i < kHitChars; ++i) h *= share_of_lit_char(l, i);
      hits += h;
    }
    std::vector<LiteralScan::Literal> literals;
    for (const Lit& l : set) literals.push_back({l.s, l.ci != 0});
    if (hits < kMaxPrefixHits && (plan->scan = LiteralScan::build(literals)) != nullptr) {
      plan->mode = RegexPlan::Mode::kPrefix;
      for (Lit& l : set) {
        std::vector<unsigned> pairs;
        for (std::size_t i = 0; i < l.s.size(); ++i) {
          if (((l.ci >> i) & 1) && (l.s[i] == 'k' || l.s[i] == 's')) plan->fold_sensitive = true;
          if (i + 1 < l.s.size()) {
            pairs.push_back(TextFacts::pair_index(static_cast<unsigned char>(l.s[i]),
                                                  static_cast<unsigned char>(l.s[i + 1])));
          }
        }
        plan->lit_pairs.push_back(std::move(pairs));
        plan->lits.push_back(std::move(l));
      }
      return plan;
    }
  }

  // The seed set that best singles out the runs worth searching.
  double best = 1e9;
  for (const ByteSet& s : sets) {
    const std::uint32_t k = min_count(root, s);
    if (k == 0) continue;
    const double score = share_of(s) / k;
    if (score < best) {
      best = score;
      plan->need = k;
      for (unsigned c = 0; c < 256; ++c) {
        plan->cls[c] = static_cast<std::uint8_t>((plan->cls[c] & kMember) | (s.has(c) ? kSeed : 0));
      }
      plan->single_seed = -1;
      if (!s.has_high() && s.ascii_count() == 1) {
        for (unsigned c = 0; c < 128; ++c) {
          if (s.has(c)) plan->single_seed = static_cast<int>(c);
        }
      }
    }
  }
  if (plan->need > 0 && (plan->runs || best < kMaxSeedShare)) plan->mode = RegexPlan::Mode::kCount;
  if (plan->mode == RegexPlan::Mode::kCount && root.kind == Node::Kind::kConcat) {
    // Each part of a concatenation matches a stretch of the match made of its own bytes.
    double best_part = kMinPartGain;
    for (const Node& part : root.kids) {
      ByteSet own;
      consumed(part, own);
      const double cut = share_of(members) - share_of(own);
      std::vector<ByteSet> part_sets;
      atom_sets(part, part_sets);
      for (const ByteSet& x : part_sets) {
        const std::uint32_t k = min_count(part, x);
        if (k < kMinPartNeed || k * cut <= best_part) continue;
        best_part = k * cut;
        plan->part_need = k;
        for (unsigned c = 0; c < 256; ++c) {
          plan->part_cls[c] =
              static_cast<std::uint8_t>((own.has(c) ? kMember : 0) | (x.has(c) ? kSeed : 0));
        }
      }
    }
  }
  return plan;
}

}  // namespace hg::engine::detail
