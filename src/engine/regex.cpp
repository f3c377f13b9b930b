#include "engine/regex.hpp"

#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hg::engine {
namespace {

// A pattern is first compiled under the engine's default budget, so that one from outside
// which explodes in size is refused quickly ("pattern too large") instead of taking seconds
// and hundreds of megabytes. An accepted pattern is then compiled again with a budget large
// enough that the lazy DFA keeps its state cache instead of falling back to the much slower
// NFA. The built-in rules need little (on a 10 MiB mixed log none of their caches is ever reset
// even at 2 MiB), but an involved pattern from outside can need tens of megabytes on a text of
// a few kilobytes; the memory is only taken as states are made.
constexpr int64_t kCompileBudget = 8 << 20;
constexpr int64_t kMatchBudget = 64 << 20;

// Unicode White_Space as class items.
constexpr std::string_view kSpaceItems =
    "\\x{9}-\\x{D}\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
    "\\x{202F}\\x{205F}\\x{3000}";
// Its complement, for \S inside brackets, where a negated set cannot be nested.
constexpr std::string_view kNonSpaceItems =
    "\\x{0}-\\x{8}\\x{E}-\\x{1F}\\x{21}-\\x{84}\\x{86}-\\x{9F}\\x{A1}-\\x{167F}"
    "\\x{1681}-\\x{1FFF}\\x{200B}-\\x{2027}\\x{202A}-\\x{202E}\\x{2030}-\\x{205E}"
    "\\x{2060}-\\x{2FFF}\\x{3001}-\\x{10FFFF}";
// Word characters: letters, marks, decimal digits, connector punctuation, joiners.
constexpr std::string_view kWordItems = "\\p{L}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}";

// The same classes cut down to ASCII, for the form of a pattern that is only ever run on ASCII
// text: there both forms accept exactly the same characters. (Unicode White_Space within ASCII
// includes \x0B, which RE2's own \s lacks.)
constexpr std::string_view kAsciiDigitItems = "0-9";
constexpr std::string_view kAsciiNonDigitItems = "\\x00-\\x2F\\x3A-\\x7F";
constexpr std::string_view kAsciiSpaceItems = "\\x09-\\x0D\\x20";
constexpr std::string_view kAsciiNonSpaceItems = "\\x00-\\x08\\x0E-\\x1F\\x21-\\x7F";
constexpr std::string_view kAsciiWordItems = "0-9A-Za-z_";
constexpr std::string_view kAsciiNonWordItems = "\\x00-\\x2F\\x3A-\\x40\\x5B-\\x5E\\x60\\x7B-\\x7F";

enum class Flavor { kUnicode, kAscii };

void append_hex_item(std::string& out, UChar32 c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
  out += buf;
}

// The complement of the word class as explicit ranges, for \W inside brackets.
const std::string& non_word_items() {
  static const std::string items = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet set(icu::UnicodeString(u"[^\\p{L}\\p{M}\\p{Nd}\\p{Pc}\\u200C\\u200D]"), status);
    std::string out;
    if (U_FAILURE(status)) return std::string(kNonSpaceItems);  // unreachable: fixed pattern
    for (int32_t i = 0; i < set.getRangeCount(); ++i) {
      append_hex_item(out, set.getRangeStart(i));
      if (set.getRangeEnd(i) != set.getRangeStart(i)) {
        out += '-';
        append_hex_item(out, set.getRangeEnd(i));
      }
    }
    return out;
  }();
  return items;
}

// Appends a class: as a bracket expression outside brackets (negated ones as [^...]), as bare
// items inside them.
void append_items(std::string& out, std::string_view items, bool negated, bool in_class) {
  if (!in_class) out += negated ? "[^" : "[";
  out += items;
  if (!in_class) out += ']';
}

void append_class(std::string& out, char c, bool in_class, Flavor flavor) {
  if (flavor == Flavor::kAscii) {
    switch (c) {
      case 'd':
        return append_items(out, kAsciiDigitItems, false, in_class);
      case 'D':
        return in_class ? append_items(out, kAsciiNonDigitItems, false, true)
                        : append_items(out, kAsciiDigitItems, true, false);
      case 's':
        return append_items(out, kAsciiSpaceItems, false, in_class);
      case 'S':
        return in_class ? append_items(out, kAsciiNonSpaceItems, false, true)
                        : append_items(out, kAsciiSpaceItems, true, false);
      case 'w':
        return append_items(out, kAsciiWordItems, false, in_class);
      case 'W':
        return in_class ? append_items(out, kAsciiNonWordItems, false, true)
                        : append_items(out, kAsciiWordItems, true, false);
    }
    return;
  }
  switch (c) {
    case 'd':
      out += "\\p{Nd}";
      return;
    case 'D':
      out += "\\P{Nd}";
      return;
    case 's':
      return append_items(out, kSpaceItems, false, in_class);
    case 'S':
      return in_class ? append_items(out, kNonSpaceItems, false, true)
                      : append_items(out, kSpaceItems, true, false);
    case 'w':
      return append_items(out, kWordItems, false, in_class);
    case 'W':
      return in_class ? append_items(out, non_word_items(), false, true)
                      : append_items(out, kWordItems, true, false);
  }
}

std::string translate(std::string_view p, Flavor flavor) {
  std::string out;
  out.reserve(p.size() + 16);
  bool in_class = false;
  std::size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      const char n = p[i + 1];
      if (n == 'd' || n == 'D' || n == 's' || n == 'S' || n == 'w' || n == 'W') {
        append_class(out, n, in_class, flavor);
        i += 2;
        continue;
      }
      if (n == 'Q' && !in_class) {  // literal text up to \E
        const std::size_t e = p.find("\\E", i + 2);
        const std::size_t stop = e == std::string_view::npos ? p.size() : e + 2;
        out.append(p.substr(i, stop - i));
        i = stop;
        continue;
      }
      out += c;
      out += n;
      i += 2;
      continue;
    }
    if (!in_class && c == '[') {
      in_class = true;
      out += c;
      ++i;
      if (i < p.size() && p[i] == '^') out += p[i++];
      if (i < p.size() && p[i] == ']') out += p[i++];  // a leading ] is literal
      continue;
    }
    if (in_class && c == '[' && i + 1 < p.size() && p[i + 1] == ':') {
      const std::size_t e = p.find(":]", i + 2);
      if (e != std::string_view::npos) {
        out.append(p.substr(i, e + 2 - i));
        i = e + 2;
        continue;
      }
    }
    if (in_class && c == ']') in_class = false;
    out += c;
    ++i;
  }
  return out;
}

bool is_cap_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

template <class Int>
bool parse_number(std::string_view s, Int& out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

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

// First position in [p, end) holding a or b, or end.
const char* find_either(const char* p, const char* end, char a, char b) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)));
    if (mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    if (*p == a || *p == b) return p;
  }
  return end;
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

// A literal string; bit i of `ci` says that s[i] is a lower-case letter matched in either case.
struct Lit {
  std::string s;
  std::uint32_t ci = 0;
  bool operator==(const Lit&) const = default;
};
using LitSet = std::vector<Lit>;

constexpr std::size_t kMaxLits = 16;
constexpr std::size_t kMaxLitLen = 16;

struct Node {
  enum class Kind { kAtom, kEmpty, kConcat, kAlt, kRepeat };
  Kind kind = Kind::kEmpty;
  ByteSet set;              // kAtom: every byte a character it matches may contain
  LitSet lits;              // kAtom: its one-character strings, when known exactly
  std::vector<Node> kids;   // kConcat, kAlt, kRepeat
  int min = 0;              // kRepeat
  int max = -1;             // kRepeat; -1: unbounded
  bool quoted_run = false;  // kConcat made by \Q...\E: a quantifier binds its last atom
};

class Parser {
 public:
  explicit Parser(std::string_view p) : p_(p) {}

  bool parse(Node& out) { return alternation(out) && i_ == p_.size(); }

 private:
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
      if (a.quoted_run) {
        if (a.kids.empty()) {
          if (starts_quantifier()) return false;
          continue;
        }
        for (std::size_t k = 0; k + 1 < a.kids.size(); ++k)
          out.kids.push_back(std::move(a.kids[k]));
        Node last = std::move(a.kids.back());
        a = std::move(last);
      }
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
        v = std::min(v * 10 + (p_[j] - '0'), 100000);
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

  // Decodes one UTF-8 character at i_ (pattern text is UTF-8); a stray byte counts as one.
  unsigned utf8_char() {
    const auto b = static_cast<unsigned char>(p_[i_]);
    std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    unsigned cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    std::size_t k = 1;
    for (; k < n && i_ + k < p_.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(p_[i_ + k]) & 0x3F);
    }
    i_ += k;
    return b >= 0x80 ? std::max(cp, 0x80u) : cp;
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
            const int d = hex_digit(p_[k]);
            if (d < 0 || v > 0x10FFFF) return false;
            v = v * 16 + static_cast<unsigned>(d);
          }
          i_ = close + 1;
        } else {
          if (j + 2 > p_.size()) return false;
          const int d1 = hex_digit(p_[j]);
          const int d2 = hex_digit(p_[j + 1]);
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

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
    return -1;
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
    if (c == '*' || c == '+' || c == '?') return false;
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
      case 'C':
        out.kind = Node::Kind::kAtom;
        out.set = ByteSet::all();
        return e == 'C' || skip_property();
      case 'Q': {
        const std::size_t end = p_.find("\\E", i_);
        const std::size_t stop = end == std::string_view::npos ? p_.size() : end;
        out.kind = Node::Kind::kConcat;
        out.quoted_run = true;
        while (i_ < stop) {
          Node ch;
          literal(ch, utf8_char());
          out.kids.push_back(std::move(ch));
        }
        i_ = end == std::string_view::npos ? p_.size() : end + 2;
        return i_ <= p_.size();
      }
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
      if (peek() == '[' && peek(1) == ':') {  // POSIX class: taken as everything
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
    if (!over.has_high() && over == under && over.ascii_count() <= 4) {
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

std::uint32_t sat_add(std::uint32_t a, std::uint64_t b) {
  const std::uint64_t s = a + b;
  return s > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(s);
}

// Least number of bytes of `x` in any match (with `x` everything: the least length).
std::uint32_t min_count(const Node& n, const ByteSet& x) {
  switch (n.kind) {
    case Node::Kind::kAtom:
      return n.set.subset_of(x) ? 1 : 0;
    case Node::Kind::kEmpty:
      return 0;
    case Node::Kind::kConcat: {
      std::uint32_t sum = 0;
      for (const Node& k : n.kids) sum = sat_add(sum, min_count(k, x));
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
      if (n.max < 0 || n.max > 4) return std::nullopt;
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

// Finds one literal: scans for its rarest byte, then compares the whole string around it.
struct LitFinder {
  Lit lit;
  std::size_t anchor = 0;
  char a1 = 0;
  char a2 = 0;
  std::vector<unsigned> pairs;  // TextFacts::pair_index of each two neighbouring characters

  explicit LitFinder(Lit l) : lit(std::move(l)) {
    double best = 2;
    for (std::size_t i = 0; i < lit.s.size(); ++i) {
      const double f = share_of_lit_char(lit, i);
      if (f < best) {
        best = f;
        anchor = i;
      }
    }
    a1 = lit.s[anchor];
    a2 = ((lit.ci >> anchor) & 1) ? static_cast<char>(a1 ^ 0x20) : a1;
    for (std::size_t i = 0; i + 1 < lit.s.size(); ++i) {
      pairs.push_back(TextFacts::pair_index(static_cast<unsigned char>(lit.s[i]),
                                            static_cast<unsigned char>(lit.s[i + 1])));
    }
  }

  bool matches_at(const char* p) const {
    for (std::size_t i = 0; i < lit.s.size(); ++i) {
      const char c = ((lit.ci >> i) & 1) ? static_cast<char>(p[i] | 0x20) : p[i];
      if (c != lit.s[i]) return false;
    }
    return true;
  }

  // First occurrence starting at or after `from`, or npos.
  std::size_t find(std::string_view text, std::size_t from) const {
    const std::size_t len = lit.s.size();
    if (from > text.size() || text.size() - from < len) return std::string_view::npos;
    const char* base = text.data();
    const char* p = base + from + anchor;
    const char* last = base + text.size() - len + anchor;  // last anchor position, inclusive
    while (p <= last) {
      const char* hit;
      if (a1 == a2) {
        hit = static_cast<const char*>(std::memchr(p, a1, static_cast<std::size_t>(last - p) + 1));
        if (hit == nullptr) return std::string_view::npos;
      } else {
        hit = find_either(p, last + 1, a1, a2);
        if (hit > last) return std::string_view::npos;
      }
      if (matches_at(hit - anchor)) return static_cast<std::size_t>(hit - anchor - base);
      p = hit + 1;
    }
    return std::string_view::npos;
  }
};

// Does the text hold U+017F or U+212A, which fold onto s and k under (?i)?
bool has_ascii_fold_partner(std::string_view text) {
  return text.find("\xC5\xBF") != std::string_view::npos ||
         text.find("\xE2\x84\xAA") != std::string_view::npos;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

struct Regex::Plan {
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
  std::vector<LitFinder> lits;
  bool fold_sensitive = false;  // some case-insensitive literal holds k or s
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

namespace {

constexpr std::uint8_t kMember = 1;
constexpr std::uint8_t kSeed = 2;

std::unique_ptr<const Regex::Plan> make_plan(std::string_view pattern) {
  auto plan = std::make_unique<Regex::Plan>();
  Node root;
  if (!Parser(pattern).parse(root)) return plan;

  ByteSet members;
  consumed(root, members);
  const ByteSet all = ByteSet::all();
  plan->min_len = min_count(root, all);
  if (plan->min_len == 0) return plan;  // may match empty: leave the iteration to RE2
  // Text is cut into useful runs only if bytes outside them are common (white space alone
  // makes about an eighth of log text).
  plan->runs = share_of(members.ascii_complement()) >= 0.05;
  for (unsigned c = 0; c < 256; ++c) {
    if (members.has(c)) plan->cls[c] |= kMember;
  }

  std::vector<ByteSet> sets;
  atom_sets(root, sets);
  {
    std::vector<std::pair<double, Regex::Plan::Need>> needs;
    for (const ByteSet& s : sets) {
      Regex::Plan::Need need;
      need.n = min_count(root, s);
      // Sets of many bytes take long to add up and are nearly always there.
      if (need.n == 0 || s.ascii_count() > 16) continue;
      need.high = s.has_high();
      for (unsigned c = 0; c < 128; ++c) {
        if (s.has(c)) need.bytes.push_back(static_cast<unsigned char>(c));
      }
      needs.emplace_back(share_of(s) / need.n, std::move(need));
    }
    std::stable_sort(needs.begin(), needs.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (std::size_t k = 0; k < needs.size() && k < 3; ++k) {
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
      for (std::size_t i = 0; i < l.s.size() && i < 3; ++i) h *= share_of_lit_char(l, i);
      hits += h;
    }
    if (hits < 0.002) {
      plan->mode = Regex::Plan::Mode::kPrefix;
      for (Lit& l : set) {
        for (std::size_t i = 0; i < l.s.size(); ++i) {
          if (((l.ci >> i) & 1) && (l.s[i] == 'k' || l.s[i] == 's')) plan->fold_sensitive = true;
        }
        plan->lits.emplace_back(std::move(l));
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
  if (plan->need > 0 && (plan->runs || best < 0.02)) plan->mode = Regex::Plan::Mode::kCount;
  if (plan->mode == Regex::Plan::Mode::kCount && root.kind == Node::Kind::kConcat) {
    // Each part of a concatenation matches a stretch of the match made of its own bytes.
    double best_part = 0.1;
    for (const Node& part : root.kids) {
      ByteSet own;
      consumed(part, own);
      const double cut = share_of(members) - share_of(own);
      std::vector<ByteSet> part_sets;
      atom_sets(part, part_sets);
      for (const ByteSet& x : part_sets) {
        const std::uint32_t k = min_count(part, x);
        if (k < 2 || k * cut <= best_part) continue;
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

}  // namespace

// Searches one text. Matches are found by RE2 with the whole text as context, so that \b, ^
// and $ see the real neighbours; the plan only narrows where RE2 is asked to look, and every
// narrowing keeps all places where a match could begin or end:
// - a match is non-empty and lies inside one run of member bytes, so a window that ends where
//   such a run ends cuts no match short;
// - leftmost-first search returns the earliest start at which a match exists, so skipping
//   stretches where no match can begin changes nothing.
class Regex::Searcher {
 public:
  Searcher(const Regex& re, std::string_view text, const TextFacts* facts)
      : re_(re), plan_(*re.plan_), text_(text) {
    // Without facts, whole-text ASCII is only worth finding out up front for short texts;
    // long ones are checked window by window.
    if (facts != nullptr) {
      ascii_ = facts->ascii();
    } else {
      ascii_ = text.size() <= 4096 && ascii_only(text.data(), text.size());
    }
    mode_ = plan_.mode;
    if (mode_ == Plan::Mode::kPrefix && plan_.fold_sensitive && !ascii_ &&
        has_ascii_fold_partner(text)) {
      mode_ = Plan::Mode::kPlain;
    }
    lit_next_.fill(kUnknown);
  }

  bool find(std::size_t start, Match& m, bool want_groups) {
    const std::size_t size = text_.size();
    if (start > size) return false;
    if (mode_ == Plan::Mode::kPlain) return search(start, size, ascii_, m, want_groups);
    if (start >= exhausted_) return false;
    std::size_t pos = start;
    if (have_window_ && pos >= window_a_ && pos < window_b_) {
      if (window_b_ - pos >= plan_.min_len && part_may_match(pos, window_b_) &&
          search(pos, window_b_, window_ascii_, m, want_groups)) {
        return true;
      }
      pos = window_b_;
    }
    have_window_ = false;
    while (true) {
      std::size_t a = 0;
      std::size_t b = 0;
      if (!next_window(pos, a, b)) {
        exhausted_ = start;
        return false;
      }
      have_window_ = true;
      window_a_ = a;
      window_b_ = b;
      window_ascii_ = ascii_ || ascii_only(text_.data() + a, b - a);
      if (search(a, b, window_ascii_, m, want_groups)) return true;
      have_window_ = false;
      pos = b;
    }
  }

 private:
  static constexpr std::size_t kUnknown = std::string_view::npos - 1;
  static constexpr std::size_t kNone = std::string_view::npos;
  // Windows closer than this are searched together: one RE2 call costs about as much as
  // scanning this many bytes.
  static constexpr std::size_t kMergeGap = 96;

  bool member(std::size_t i) const {
    return (plan_.cls[static_cast<unsigned char>(text_[i])] & kMember) != 0;
  }

  std::size_t run_end(std::size_t i) const {
    const std::size_t size = text_.size();
    if (!plan_.runs) return size;
    while (i < size && member(i)) ++i;
    return i;
  }

  std::size_t next_seed(std::size_t pos) {
    std::size_t best = kNone;
    for (std::size_t k = 0; k < plan_.lits.size(); ++k) {
      std::size_t& next = lit_next_[k];
      if (next == kUnknown || (next != kNone && next < pos)) next = plan_.lits[k].find(text_, pos);
      best = std::min(best, next);
    }
    return best;
  }

  // The next window at or after `pos` that may hold the start of a match.
  bool next_window(std::size_t pos, std::size_t& a, std::size_t& b) {
    return mode_ == Plan::Mode::kPrefix ? prefix_window(pos, a, b) : count_window(pos, a, b);
  }

  bool prefix_window(std::size_t pos, std::size_t& a, std::size_t& b) {
    const std::size_t size = text_.size();
    while (true) {
      const std::size_t q = next_seed(pos);
      if (q == kNone) return false;
      a = q;
      b = run_end(q);
      while (b < size) {
        const std::size_t q2 = next_seed(b);
        if (q2 == kNone || q2 - b > kMergeGap) break;
        b = run_end(q2);
      }
      if (b - a >= plan_.min_len) return true;
      pos = b;
    }
  }

  // The next run (clamped at `pos`) holding enough seed bytes and long enough for a match.
  bool qualifying_run(std::size_t pos, std::size_t start_limit, std::size_t& a, std::size_t& b) {
    const std::size_t size = text_.size();
    const char* t = text_.data();
    std::size_t i = pos;
    while (i < size && i < start_limit) {
      if (plan_.single_seed >= 0) {
        const void* hit = std::memchr(t + i, plan_.single_seed, size - i);
        if (hit == nullptr) return false;
        const std::size_t q = static_cast<std::size_t>(static_cast<const char*>(hit) - t);
        std::size_t s = q;
        while (s > i && member(s - 1)) --s;
        if (s >= start_limit) return false;
        std::size_t e = q;
        std::uint32_t count = 0;
        while (e < size && member(e)) {
          count += static_cast<unsigned char>(t[e]) == plan_.single_seed;
          ++e;
        }
        if (count >= plan_.need && e - s >= plan_.min_len && part_may_match(s, e)) {
          a = s;
          b = e;
          return true;
        }
        i = e;
        continue;
      }
      // A run that qualifies is at least `reach` long, so if it starts in [i, j] it covers j:
      // when j cannot be part of a match, no such run exists and the probe moves on by reach.
      const std::size_t reach = std::max<std::size_t>(plan_.min_len, plan_.need);
      const std::size_t j = i + reach - 1;
      if (j >= size) return false;
      if (!member(j)) {
        i = j + 1;
        continue;
      }
      std::size_t s = j;
      while (s > i && member(s - 1)) --s;
      if (s >= start_limit) return false;
      std::size_t e = s;
      std::uint32_t count = 0;
      while (e < size) {
        const std::uint8_t c = plan_.cls[static_cast<unsigned char>(t[e])];
        if ((c & kMember) == 0) break;
        count += c >> 1;
        ++e;
      }
      if (count >= plan_.need && e - s >= plan_.min_len && part_may_match(s, e)) {
        a = s;
        b = e;
        return true;
      }
      i = e;
    }
    return false;
  }

  // Whether [from, to) holds a run of the sharper test's bytes with enough of its seeds
  // (always true without that test). Stops at the first such run.
  bool part_may_match(std::size_t from, std::size_t to) const {
    if (plan_.part_need == 0) return true;
    const char* t = text_.data();
    std::uint32_t count = 0;
    for (std::size_t i = from; i < to; ++i) {
      const std::uint8_t c = plan_.part_cls[static_cast<unsigned char>(t[i])];
      if ((c & kMember) == 0) {
        count = 0;
        continue;
      }
      count += c >> 1;
      if (count >= plan_.part_need) return true;
    }
    return false;
  }

  bool count_window(std::size_t pos, std::size_t& a, std::size_t& b) {
    const std::size_t size = text_.size();
    if (!plan_.runs) {
      // One run: the rest of the text, if it holds enough seed bytes at all.
      std::uint32_t count = 0;
      for (std::size_t i = pos; i < size && count < plan_.need; ++i) {
        count += plan_.cls[static_cast<unsigned char>(text_[i])] >> 1;
      }
      if (count < plan_.need || size - pos < plan_.min_len) return false;
      a = pos;
      b = size;
      return true;
    }
    if (!qualifying_run(pos, kNone, a, b)) return false;
    std::size_t a2 = 0;
    std::size_t b2 = 0;
    while (b < size && qualifying_run(b, b + kMergeGap, a2, b2)) b = b2;
    return true;
  }

  // Leftmost-first match starting in [a, b), b being the end of the text or of a run.
  bool search(std::size_t a, std::size_t b, bool window_ascii, Match& m, bool want_groups) {
    const int n = want_groups ? 1 + re_.re_->NumberOfCapturingGroups() : 1;
    re2::StringPiece* sub = small_;
    if (n > static_cast<int>(std::size(small_))) {
      large_.resize(static_cast<std::size_t>(n));
      sub = large_.data();
    }
    const re2::StringPiece whole(text_.data(), text_.size());
    const RE2* ascii = re_.ascii_.get();
    if (ascii == nullptr || window_ascii) {
      // Without Perl classes there is one form only; on ASCII text the small form is exact.
      const RE2* prog = ascii == nullptr ? re_.re_.get() : ascii;
      if (!prog->Match(whole, a, b, RE2::UNANCHORED, sub, n)) return false;
    } else {
      if (!re_.re_->Match(whole, a, b, RE2::UNANCHORED, sub, 1)) return false;
      if (n > 1) {
        // Groups from a second, anchored run over exactly the match: the highest-priority way
        // through it is the one the unanchored search took. ASCII matches use the small form.
        // The context is the match and one byte on either side, all that empty-width
        // assertions look at; on so short a context RE2 goes straight to its capture engines
        // instead of running its DFA over the match again.
        const std::size_t s = static_cast<std::size_t>(sub[0].data() - text_.data());
        const std::size_t e = s + sub[0].size();
        const std::size_t cs = s > 0 ? s - 1 : 0;
        const std::size_t ce = e < text_.size() ? e + 1 : e;
        const re2::StringPiece near(text_.data() + cs, ce - cs);
        const RE2* prog = ascii_only(text_.data() + s, e - s) ? ascii : re_.re_.get();
        if (!prog->Match(near, s - cs, e - cs, RE2::ANCHOR_BOTH, sub, n) &&
            !re_.re_->Match(whole, a, b, RE2::UNANCHORED, sub, n)) {
          return false;
        }
      }
    }
    m.begin = static_cast<std::size_t>(sub[0].data() - text_.data());
    m.end = m.begin + sub[0].size();
    m.groups.resize(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) m.groups[k] = std::string_view(sub[k].data(), sub[k].size());
    return true;
  }

  const Regex& re_;
  const Plan& plan_;
  std::string_view text_;
  bool ascii_ = false;
  Plan::Mode mode_ = Plan::Mode::kPlain;
  bool have_window_ = false;
  bool window_ascii_ = false;
  std::size_t window_a_ = 0;
  std::size_t window_b_ = 0;
  std::size_t exhausted_ = kNone;  // no match starts at or after this position
  std::array<std::size_t, kMaxLits> lit_next_{};
  re2::StringPiece small_[8];
  std::vector<re2::StringPiece> large_;
};

std::string translate_pattern(std::string_view p) { return translate(p, Flavor::kUnicode); }

std::size_t utf8_step(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  std::size_t n = 1;
  if (b >= 0xF0 && b < 0xF8) {
    n = 4;
  } else if (b >= 0xE0) {
    n = b < 0xF0 ? 3 : 1;
  } else if (b >= 0xC0) {
    n = 2;
  }
  if (i + n > text.size()) return 1;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

Regex::Regex(std::unique_ptr<RE2> re, std::unique_ptr<RE2> ascii, std::unique_ptr<const Plan> plan)
    : re_(std::move(re)), ascii_(std::move(ascii)), plan_(std::move(plan)) {}

Regex::~Regex() = default;

Result<std::shared_ptr<const Regex>> Regex::compile(std::string_view pattern) {
  RE2::Options opts;
  opts.set_log_errors(false);
  opts.set_max_mem(kCompileBudget);
  const std::string translated = translate(pattern, Flavor::kUnicode);
  const re2::StringPiece source(translated.data(), translated.size());
  auto re = std::make_unique<RE2>(source, opts);
  if (!re->ok()) return make_error(re->error());
  opts.set_max_mem(kMatchBudget);
  auto roomy = std::make_unique<RE2>(source, opts);
  if (roomy->ok()) re = std::move(roomy);

  // The ASCII form is only an accelerator: used when it compiled and has the same groups.
  const std::string ascii_source = translate(pattern, Flavor::kAscii);
  std::unique_ptr<RE2> ascii;
  if (ascii_source != translated) {
    ascii = std::make_unique<RE2>(re2::StringPiece(ascii_source.data(), ascii_source.size()), opts);
    if (!ascii->ok() || ascii->NumberOfCapturingGroups() != re->NumberOfCapturingGroups()) {
      ascii.reset();
    }
  }
  auto plan = make_plan(pattern);
  return std::shared_ptr<const Regex>(new Regex(std::move(re), std::move(ascii), std::move(plan)));
}

int Regex::group_index(std::string_view name) const {
  const auto& names = re_->NamedCapturingGroups();
  auto it = names.find(std::string(name));
  return it == names.end() ? -1 : it->second;
}

bool Regex::find_at(std::string_view text, std::size_t start, Match& m, bool want_groups) const {
  Searcher searcher(*this, text, nullptr);
  return searcher.find(start, m, want_groups);
}

void TextFacts::update(std::string_view text) {
  known_ = text.size() <= kMaxText;
  if (!known_) return;
  size_ = text.size();
  std::memset(counts_, 0, sizeof counts_);
  std::memset(pairs_, 0, sizeof pairs_);
  if (text.empty()) return;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  unsigned prev = kFold[p[0]];
  ++counts_[p[0] < 128 ? p[0] : 128];
  for (std::size_t i = 1; i < text.size(); ++i) {
    const unsigned c = p[i];
    ++counts_[c < 128 ? c : 128];
    const unsigned f = kFold[c];
    set_pair(((prev << 5) ^ f) & 1023);
    prev = f;
  }
}

void TextFacts::replaced(std::string_view removed, std::string_view out, std::size_t mark) {
  seam(out, open_seam_);
  seam(out, mark);
  for (const char ch : removed) {
    const auto c = static_cast<unsigned char>(ch);
    --counts_[c < 128 ? c : 128];
  }
  for (std::size_t i = mark; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    ++counts_[c < 128 ? c : 128];
    if (i > mark) join(static_cast<unsigned char>(out[i - 1]), c);
  }
  open_seam_ = out.size();
}

void TextFacts::finish(std::string_view out) {
  seam(out, open_seam_);
  open_seam_ = 0;
  size_ = out.size();
  if (size_ > kMaxText) known_ = false;
}

bool Regex::may_match(const TextFacts& facts) const {
  if (!facts.known()) return true;
  const Plan& plan = *plan_;
  if (facts.size() < plan.min_len) return false;
  for (const Plan::Need& need : plan.needs) {
    std::uint64_t have = need.high ? facts.count(128) : 0;
    for (unsigned char c : need.bytes) have += facts.count(c);
    if (have < need.n) return false;
  }
  if (plan.mode != Plan::Mode::kPrefix) return true;
  // Some literal must be there whole: each of its characters, and each pair of neighbours.
  // Under (?i) k and s may also stand as U+212A and U+017F, which pairs do not track.
  const bool partners = plan.fold_sensitive && !facts.ascii();
  return std::any_of(plan.lits.begin(), plan.lits.end(), [&](const LitFinder& f) {
    if (partners) return true;
    if (f.pairs.empty()) {
      const auto c = static_cast<unsigned char>(f.lit.s[0]);
      return facts.count(c) > 0 || ((f.lit.ci & 1) != 0 && facts.count(c ^ 0x20) > 0);
    }
    return std::all_of(f.pairs.begin(), f.pairs.end(),
                       [&](unsigned pair) { return facts.may_hold_pair(pair); });
  });
}

namespace {

// Match records reused from walk to walk on each thread, so that a walk does not allocate its
// groups anew; a walk started from inside another walk's callback takes a record of its own.
class PooledMatch {
 public:
  PooledMatch() {
    auto& p = pool();
    if (p.empty()) {
      m_ = std::make_unique<Match>();
    } else {
      m_ = std::move(p.back());
      p.pop_back();
    }
  }
  ~PooledMatch() { pool().push_back(std::move(m_)); }
  PooledMatch(const PooledMatch&) = delete;
  PooledMatch& operator=(const PooledMatch&) = delete;
  Match& get() { return *m_; }

 private:
  static std::vector<std::unique_ptr<Match>>& pool() {
    thread_local std::vector<std::unique_ptr<Match>> matches;
    return matches;
  }
  std::unique_ptr<Match> m_;
};

}  // namespace

void Regex::walk(std::string_view text, const TextFacts* facts, bool want_groups, void* context,
                 MatchSink sink) const {
  if (facts != nullptr && !facts->known()) facts = nullptr;
  if (facts != nullptr && !may_match(*facts)) return;
  Searcher searcher(*this, text, facts);
  PooledMatch pooled;
  Match& m = pooled.get();
  std::size_t pos = 0;
  bool have_last = false;
  std::size_t last_end = 0;
  while (pos <= text.size()) {
    if (!searcher.find(pos, m, want_groups)) return;
    if (m.begin == m.end && have_last && m.end == last_end) {
      // An empty match directly after the previous one is skipped; step one code point.
      if (m.end >= text.size()) return;
      pos = m.end + utf8_step(text, m.end);
      continue;
    }
    have_last = true;
    last_end = m.end;
    if (!sink(context, m)) return;
    pos = m.end;
    if (m.begin == m.end) {
      if (pos >= text.size()) return;
      pos += utf8_step(text, pos);
    }
  }
}

std::size_t Regex::count(std::string_view text) const {
  std::size_t n = 0;
  for_each_match(text, false, [&](const Match&) {
    ++n;
    return true;
  });
  return n;
}

void Regex::expand(const Match& m, std::string_view t, std::string& out) const {
  auto append_group = [&](std::string_view ref, bool braced) {
    int index = -1;
    std::size_t idx = 0;
    std::uint32_t idx32 = 0;
    if (braced ? parse_number(ref, idx32) : parse_number(ref, idx)) {
      const std::size_t k = braced ? idx32 : idx;
      if (k < m.groups.size()) index = static_cast<int>(k);
    } else {
      index = group_index(ref);
    }
    if (index >= 0 && static_cast<std::size_t>(index) < m.groups.size() &&
        m.groups[index].data() != nullptr) {
      out.append(m.groups[index]);
    }
  };
  while (!t.empty()) {
    const std::size_t d = t.find('$');
    if (d == std::string_view::npos) break;
    out.append(t.substr(0, d));
    t.remove_prefix(d);
    if (t.size() >= 2 && t[1] == '$') {
      out += '$';
      t.remove_prefix(2);
      continue;
    }
    if (t.size() >= 2 && t[1] == '{') {
      const std::size_t close = t.find('}', 2);
      if (close != std::string_view::npos) {
        append_group(t.substr(2, close - 2), true);
        t.remove_prefix(close + 1);
        continue;
      }
    } else {
      std::size_t e = 1;
      while (e < t.size() && is_cap_letter(t[e])) ++e;
      if (e > 1) {
        append_group(t.substr(1, e - 1), false);
        t.remove_prefix(e);
        continue;
      }
    }
    out += '$';  // nothing that names a group follows: literal
    t.remove_prefix(1);
  }
  out.append(t);
}

namespace {

// Shared walk of replace_all and replace_all_literal: copies the gaps, lets `emit` write each
// replacement, and touches `out` only once there is a first match.
template <class Emit>
std::size_t replace_walk(const Regex& re, std::string_view text, TextFacts* facts, bool want_groups,
                         std::string& out, Emit&& emit) {
  std::size_t n = 0;
  std::size_t last = 0;
  const bool track = facts != nullptr && facts->known();
  std::optional<TextFacts> next;  // facts of `out`, kept up piece by piece
  auto on_match = [&](const Match& m) {
    if (n == 0) {
      out.clear();
      out.reserve(text.size() + text.size() / 8);
      if (track) next = *facts;
    }
    out.append(text.substr(last, m.begin - last));
    const std::size_t mark = out.size();
    emit(m);
    if (next) next->replaced(text.substr(m.begin, m.end - m.begin), out, mark);
    last = m.end;
    ++n;
    return true;
  };
  if (facts != nullptr) {
    re.for_each_match(text, *facts, want_groups, on_match);
  } else {
    re.for_each_match(text, want_groups, on_match);
  }
  if (n > 0) {
    out.append(text.substr(last));
    if (next) {
      next->finish(out);
      *facts = *next;
    } else if (facts != nullptr) {
      facts->update(out);
    }
  }
  return n;
}

}  // namespace

std::size_t Regex::replace_all(std::string_view text, std::string_view templ,
                               std::string& out) const {
  if (templ.find('$') == std::string_view::npos) return replace_all_literal(text, templ, out);
  return replace_walk(*this, text, nullptr, true, out,
                      [&](const Match& m) { expand(m, templ, out); });
}

std::size_t Regex::replace_all(std::string_view text, TextFacts& facts, std::string_view templ,
                               std::string& out) const {
  const bool literal = templ.find('$') == std::string_view::npos;
  return replace_walk(*this, text, &facts, !literal, out, [&](const Match& m) {
    if (literal) {
      out.append(templ);
    } else {
      expand(m, templ, out);
    }
  });
}

std::size_t Regex::replace_all_literal(std::string_view text, std::string_view literal,
                                       std::string& out) const {
  return replace_walk(*this, text, nullptr, false, out, [&](const Match&) { out.append(literal); });
}

bool Regex::replace_first_literal(std::string_view text, std::string_view literal,
                                  std::string& out) const {
  Match m;
  if (!find_at(text, 0, m, false)) return false;
  out.clear();
  out.reserve(text.size() + literal.size());
  out.append(text.substr(0, m.begin));
  out.append(literal);
  out.append(text.substr(m.end));
  return true;
}

}  // namespace hg::engine
