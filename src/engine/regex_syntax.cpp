#include "engine/regex_syntax.hpp"

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/utf8.hpp"

namespace hg::engine::detail {
namespace {

// The language's error texts.
constexpr std::string_view kRepetitionMissing = "repetition operator missing expression";
constexpr std::string_view kCountUnclosed = "unclosed counted repetition";
constexpr std::string_view kCountDecimal = "repetition quantifier expects a valid decimal";
constexpr std::string_view kDecimalInvalid = "decimal literal invalid";
constexpr std::string_view kCountInvalid =
    "invalid repetition count range, the start must be <= the end";
constexpr std::string_view kEscapeUnrecognized = "unrecognized escape sequence";
constexpr std::string_view kEscapeEof =
    "incomplete escape sequence, reached end of pattern prematurely";
constexpr std::string_view kBackreference = "backreferences are not supported";
constexpr std::string_view kHexDigit = "invalid hexadecimal digit";
constexpr std::string_view kHexEmpty = "hexadecimal literal empty";
constexpr std::string_view kHexInvalid = "hexadecimal literal is not a Unicode scalar value";
constexpr std::string_view kLookAround =
    "look-around, including look-ahead and look-behind, is not supported";
constexpr std::string_view kFlagUnrecognized = "unrecognized flag";
constexpr std::string_view kFlagDuplicate = "duplicate flag";
constexpr std::string_view kFlagRepeatedNegation = "flag negation operator repeated";
constexpr std::string_view kFlagDangling = "dangling flag negation operator";
constexpr std::string_view kFlagEof = "expected flag but got end of regex";
constexpr std::string_view kNameEmpty = "empty capture group name";
constexpr std::string_view kNameInvalid = "invalid capture group character";
constexpr std::string_view kNameEof = "unclosed capture group name";
constexpr std::string_view kNameDuplicate = "duplicate capture group name";
constexpr std::string_view kClassUnclosed = "unclosed character class";
constexpr std::string_view kClassEscapeInvalid = "invalid escape sequence found in character class";
constexpr std::string_view kClassRangeLiteral = "invalid range boundary, must be a literal";
constexpr std::string_view kClassRangeInvalid =
    "invalid character class range, the start must be <= the end";
// Valid in the language, but RE2 has nothing to express it with.
constexpr std::string_view kClassSetUnsupported =
    "character class set operations (&&, --, ~~) and negated nested classes are not supported";

// Nesting deeper than this is refused, as the language refuses it.
constexpr int kNestLimit = 250;
constexpr std::string_view kNestLimitExceeded =
    "exceed the maximum number of nested parentheses/brackets (250)";

// RE2 refuses counts above this, but a count of ten digits or more it takes for literal text,
// where the search analysis reads a count: a{4294967295} compiled and matched nothing, not
// even itself. Every count above it is refused here, with RE2's text for one just above it.
constexpr std::uint32_t kMaxRepeat = 1000;
constexpr std::string_view kRepeatSize = "invalid repetition size: ";

// ---------------------------------------------------------------------------------------------
// The Perl classes, spelled out.

// A Unicode class as RE2 class items, and its complement as items for inside brackets (where a
// negated set cannot be nested). They come from ICU's property data: RE2 has no
// \p{Alphabetic}, and its tables may be of another Unicode version than the rest of the engine.
struct ClassItems {
  std::string items;
  std::string complement;
};

void append_hex_item(std::string& out, UChar32 c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
  out += buf;
}

std::string set_items(const icu::UnicodeSet& set) {
  std::string out;
  for (int32_t i = 0; i < set.getRangeCount(); ++i) {
    append_hex_item(out, set.getRangeStart(i));
    if (set.getRangeEnd(i) != set.getRangeStart(i)) {
      out += '-';
      append_hex_item(out, set.getRangeEnd(i));
    }
  }
  return out;
}

ClassItems class_items(const char16_t* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set(icu::UnicodeString(pattern), status);
  if (U_FAILURE(status)) std::abort();  // fixed patterns: only a broken ICU gets here
  ClassItems c;
  c.items = set_items(set);
  set.complement();
  c.complement = set_items(set);
  return c;
}

// Each made on first use (thread-safe as function-local statics), a few tenths of a
// millisecond each; the built-in rules need only the first two.
const ClassItems& digit_items() {
  static const ClassItems c = class_items(u"[\\p{Nd}]");
  return c;
}
const ClassItems& space_items() {
  static const ClassItems c = class_items(u"[\\p{White_Space}]");
  return c;
}
const ClassItems& word_items() {
  static const ClassItems c =
      class_items(u"[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}]");
  return c;
}

// The same classes cut down to ASCII, for the form of a pattern that is only ever run on ASCII
// text: there both forms accept exactly the same characters. (Unicode White_Space within ASCII
// includes \x0B, which RE2's own \s lacks.)
constexpr std::string_view kAsciiDigitItems = "0-9";
constexpr std::string_view kAsciiNonDigitItems = "\\x00-\\x2F\\x3A-\\x7F";
constexpr std::string_view kAsciiSpaceItems = "\\x09-\\x0D\\x20";
constexpr std::string_view kAsciiNonSpaceItems = "\\x00-\\x08\\x0E-\\x1F\\x21-\\x7F";
constexpr std::string_view kAsciiWordItems = "0-9A-Za-z_";
constexpr std::string_view kAsciiNonWordItems = "\\x00-\\x2F\\x3A-\\x40\\x5B-\\x5E\\x60\\x7B-\\x7F";

// Appends a class: as a bracket expression outside brackets (negated ones as [^...]), as bare
// items inside them.
void append_items(std::string& out, std::string_view items, bool negated, bool in_class) {
  if (!in_class) out += negated ? "[^" : "[";
  out += items;
  if (!in_class) out += ']';
}

void append_perl_class(std::string& out, char c, bool in_class, PerlClasses form) {
  if (form == PerlClasses::kKept) {
    out += '\\';
    out += c;
    return;
  }
  if (form == PerlClasses::kAscii) {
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
  const ClassItems& u = c == 'd' || c == 'D'   ? digit_items()
                        : c == 's' || c == 'S' ? space_items()
                                               : word_items();
  if (c == 'd' || c == 's' || c == 'w') return append_items(out, u.items, false, in_class);
  if (in_class) return append_items(out, u.complement, false, true);
  append_items(out, u.items, true, false);
}

// ---------------------------------------------------------------------------------------------
// The walk over the pattern.

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_scalar(std::uint64_t v) { return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF); }

// Characters that may follow a backslash to stand for themselves: ASCII that is neither a
// letter nor a digit; < and > are kept back for assertions.
bool is_escapable(unsigned char c) {
  if (c >= 0x80) return false;
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return false;
  return c != '<' && c != '>';
}

// Letters and digits in the Unicode sense, for capture group names.
bool is_alphabetic(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0; }
bool is_alphanumeric(UChar32 c) {
  if (is_alphabetic(c)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// One piece that stands for a character or a set of them.
struct Prim {
  enum class Kind { kLiteral, kPerl, kUnicode, kAssertion, kForeign };
  Kind kind = Kind::kLiteral;
  std::uint32_t cp = 0;  // kLiteral: the character
  bool escaped = false;  // kLiteral: written with a backslash
  char perl = 0;         // kPerl: d, D, s, S, w or W
  std::string_view src;  // as written
};

class Translator {
 public:
  Translator(std::string_view p, PerlClasses form) : p_(p), form_(form) {}

  Result<std::string> run() {
    out_.reserve(p_.size() + 16);
    if (!alternation()) return make_error(std::string(error_));
    // The language checks nesting once the whole pattern has parsed, and refuses what only its
    // compiler cannot take after that. What RE2 is left to refuse (verbatim_, an unclosed
    // group) is a parse error there too, so the nesting is not looked at then.
    if (!verbatim_ && depth_ == 0 && close_level() > kNestLimit) {
      return make_error(std::string(kNestLimitExceeded));
    }
    if (!deferred_.empty()) return make_error(std::move(deferred_));
    return std::move(out_);
  }

 private:
  enum class Last { kNone, kFlags, kItem };

  bool at_end() const { return i_ >= p_.size(); }
  char cur() const { return p_[i_]; }
  bool fail(std::string_view message) {
    error_ = message;
    return false;
  }
  // An error the language would give only after the whole pattern has parsed.
  void defer(std::string message) {
    if (deferred_.empty()) deferred_ = std::move(message);
  }

  // The nesting the language limits is that of its syntax tree, where a group, a repetition,
  // a bracketed class, a union of two or more class items, an alternation and a sequence of
  // two or more items each add a level. One Level per group open (and one for the pattern).
  struct Level {
    int items = 0;         // of the current branch
    int last_depth = 0;    // of its last item, with the repetitions around it
    int branch_depth = 0;  // of its deepest item
    int alt_depth = 0;     // of the deepest branch before it
    bool alternation = false;
  };
  static int sequence_depth(int items, int deepest) { return items >= 2 ? 1 + deepest : deepest; }
  void item(int depth) {
    Level& l = levels_.back();
    ++l.items;
    l.last_depth = depth;
    l.branch_depth = std::max(l.branch_depth, depth);
  }
  void repeated() {
    Level& l = levels_.back();
    ++l.last_depth;
    l.branch_depth = std::max(l.branch_depth, l.last_depth);
  }
  void next_branch() {
    Level& l = levels_.back();
    l.alt_depth = std::max(l.alt_depth, sequence_depth(l.items, l.branch_depth));
    l = Level{.alt_depth = l.alt_depth, .alternation = true};
  }
  void open_level() { levels_.emplace_back(); }
  // The depth of what the innermost level holds; the level is closed.
  int close_level() {
    const Level l = levels_.back();
    levels_.pop_back();
    const int branch = sequence_depth(l.items, l.branch_depth);
    return l.alternation ? 1 + std::max(l.alt_depth, branch) : branch;
  }

  // The whole pattern. Groups nest by depth alone: an unclosed or unopened group is left for
  // RE2 to report.
  bool alternation() {
    Last last = Last::kNone;
    while (!at_end()) {
      if (verbatim_) {
        out_.append(p_.substr(i_));
        return true;
      }
      const char c = cur();
      switch (c) {
        case '(':
          if (!group(last)) return false;
          break;
        case ')':
          out_ += c;
          ++i_;
          last = Last::kItem;
          if (depth_ == 0) {
            verbatim_ = true;  // unopened: RE2 says so
          } else {
            --depth_;
            const int inner = close_level();
            item(1 + inner);
          }
          break;
        case '|':
          out_ += c;
          ++i_;
          last = Last::kNone;
          next_branch();
          break;
        case '*':
        case '+':
        case '?':
          if (last != Last::kItem) return fail(kRepetitionMissing);
          out_ += c;
          ++i_;
          repeated();
          if (!at_end() && cur() == '?') {
            out_ += '?';
            ++i_;
          }
          break;
        case '{':
          if (last != Last::kItem) return fail(kRepetitionMissing);
          if (!counted_repetition()) return false;
          repeated();
          break;
        case '[':
          if (!bracket()) return false;
          last = Last::kItem;
          break;
        case '\\': {
          Prim prim;
          if (!escape(prim)) return false;
          append_outside(prim);
          item(0);
          last = Last::kItem;
          break;
        }
        default:
          out_.append(p_.substr(i_, char_length()));
          i_ += char_length();
          item(0);
          last = Last::kItem;
          break;
      }
    }
    return true;
  }

  // Bytes of the UTF-8 character at i_ (an ill-formed sequence, which RE2 refuses anyway,
  // counts as its maximal subpart).
  std::size_t char_length() const { return scan_utf8(p_, i_).length; }

  // The character at i_ (U+FFFD for an ill-formed sequence).
  UChar32 char_at() const { return static_cast<UChar32>(decode_utf8(p_, i_, scan_utf8(p_, i_))); }

  // {n}, {n,} or {n,m}, written out without the spaces the language allows around numbers.
  bool counted_repetition() {
    ++i_;  // {
    if (at_end()) return fail(kCountUnclosed);
    std::uint32_t lo = 0;
    if (!decimal(lo)) return false;
    if (at_end()) return fail(kCountUnclosed);
    std::string written = "{" + std::to_string(lo);
    std::uint32_t hi = lo;
    bool open = false;  // {n,}
    if (cur() == ',') {
      ++i_;
      if (at_end()) return fail(kCountUnclosed);
      written += ',';
      if (cur() != '}') {
        if (!decimal(hi)) return false;
        written += std::to_string(hi);
      } else {
        hi = UINT32_MAX;
        open = true;
      }
    }
    if (at_end() || cur() != '}') return fail(kCountUnclosed);
    ++i_;
    written += '}';
    if (!at_end() && cur() == '?') {
      written += '?';
      ++i_;
    }
    if (lo > hi) return fail(kCountInvalid);
    if (lo > kMaxRepeat || (!open && hi > kMaxRepeat)) {
      defer(std::string(kRepeatSize) + written);
    }
    out_ += written;
    return true;
  }

  bool is_space_at() const { return u_isUWhiteSpace(char_at()) != 0; }
  void skip_spaces() {
    while (!at_end() && is_space_at()) i_ += char_length();
  }

  bool decimal(std::uint32_t& value) {
    skip_spaces();
    std::uint64_t v = 0;
    bool any = false;
    bool overflow = false;
    while (!at_end() && is_digit(cur())) {
      v = v * 10 + static_cast<std::uint64_t>(cur() - '0');
      if (v > UINT32_MAX) {
        overflow = true;
        v = UINT32_MAX;
      }
      any = true;
      ++i_;
    }
    skip_spaces();
    if (!any) return fail(kCountDecimal);
    if (overflow) return fail(kDecimalInvalid);
    value = static_cast<std::uint32_t>(v);
    return true;
  }

  bool group(Last& last) {
    const std::size_t open = i_;
    ++i_;  // (
    const std::string_view rest = p_.substr(i_);
    if (rest.starts_with("?=") || rest.starts_with("?!") || rest.starts_with("?<=") ||
        rest.starts_with("?<!")) {
      return fail(kLookAround);
    }
    if (rest.starts_with("?P<") || rest.starts_with("?<")) {
      i_ += rest.starts_with("?P<") ? 3 : 2;
      if (!capture_name()) return false;
      out_.append(p_.substr(open, i_ - open));
      last = Last::kNone;
      ++depth_;
      open_level();
      return true;
    }
    if (rest.starts_with("?")) {
      ++i_;
      if (at_end()) {  // unclosed: RE2 says so
        out_.append(p_.substr(open));
        verbatim_ = true;
        return true;
      }
      bool any = false;
      if (!flags(any)) return false;
      const char end = cur();
      ++i_;
      out_.append(p_.substr(open, i_ - open));
      if (end == ')') {
        if (!any) return fail(kRepetitionMissing);  // (?) repeats nothing
        last = Last::kFlags;
        item(0);
      } else {
        last = Last::kNone;
        ++depth_;
        open_level();
      }
      return true;
    }
    out_ += '(';
    last = Last::kNone;
    ++depth_;
    open_level();
    return true;
  }

  // The flags of (?flags) or (?flags:, up to the ':' or ')' (left at i_).
  bool flags(bool& any) {
    std::string seen;
    bool negation = false;
    bool last_was_negation = false;
    while (cur() != ':' && cur() != ')') {
      const char f = cur();
      if (f == '-') {
        if (negation) return fail(kFlagRepeatedNegation);
        negation = true;
        last_was_negation = true;
      } else {
        if (std::string_view("imsUuxR").find(f) == std::string_view::npos) {
          return fail(kFlagUnrecognized);
        }
        if (seen.find(f) != std::string::npos) return fail(kFlagDuplicate);
        seen += f;
        last_was_negation = false;
        any = true;
        // Flags RE2 does not know: it refuses the group, whatever follows.
        if (f == 'u' || f == 'x' || f == 'R') verbatim_ = true;
      }
      ++i_;
      if (at_end()) return fail(kFlagEof);
    }
    if (last_was_negation) return fail(kFlagDangling);
    any = any || negation;
    return true;
  }

  bool capture_name() {
    if (at_end()) return fail(kNameEof);
    const std::size_t start = i_;
    while (!at_end() && cur() != '>') {
      const std::size_t n = char_length();
      const UChar32 c = char_at();
      const bool ok = i_ == start
                          ? (c == '_' || is_alphabetic(c))
                          : (c == '_' || c == '.' || c == '[' || c == ']' || is_alphanumeric(c));
      if (!ok) return fail(kNameInvalid);
      i_ += n;
    }
    if (at_end()) return fail(kNameEof);
    const std::string name(p_.substr(start, i_ - start));
    ++i_;  // >
    if (name.empty()) return fail(kNameEmpty);
    for (const auto& other : names_) {
      if (other == name) return fail(kNameDuplicate);
    }
    names_.push_back(name);
    return true;
  }

  // A backslash sequence at i_, inside a class or outside.
  bool escape(Prim& prim) {
    const std::size_t start = i_;
    ++i_;
    if (at_end()) return fail(kEscapeEof);
    const char c = cur();
    auto done = [&](Prim::Kind kind) {
      prim.kind = kind;
      prim.src = p_.substr(start, i_ - start);
      return true;
    };
    if (is_digit(c)) return fail(kBackreference);
    if (c == 'x') {
      ++i_;
      if (!hex(prim.cp)) return false;
      prim.escaped = true;
      return done(Prim::Kind::kLiteral);
    }
    if (c == 'u' || c == 'U') {
      // Valid in the language; RE2 refuses it with its own text.
      ++i_;
      return done(Prim::Kind::kForeign);
    }
    if (c == 'p' || c == 'P') {
      ++i_;
      if (at_end()) return fail(kEscapeEof);
      if (cur() == '{') {
        const std::size_t close = p_.find('}', i_);
        if (close == std::string_view::npos) return fail(kEscapeEof);
        i_ = close + 1;
      } else {
        i_ += char_length();
      }
      return done(Prim::Kind::kUnicode);
    }
    if (c == 'd' || c == 'D' || c == 's' || c == 'S' || c == 'w' || c == 'W') {
      ++i_;
      prim.perl = c;
      return done(Prim::Kind::kPerl);
    }
    if (is_escapable(static_cast<unsigned char>(c))) {
      ++i_;
      prim.cp = static_cast<unsigned char>(c);
      prim.escaped = true;
      return done(Prim::Kind::kLiteral);
    }
    std::uint32_t special = 0;
    switch (c) {
      case 'a':
        special = 0x07;
        break;
      case 'f':
        special = 0x0C;
        break;
      case 't':
        special = 0x09;
        break;
      case 'n':
        special = 0x0A;
        break;
      case 'r':
        special = 0x0D;
        break;
      case 'v':
        special = 0x0B;
        break;
      case 'A':
      case 'z':
      case 'b':
      case 'B':
        ++i_;
        return done(Prim::Kind::kAssertion);
      default:
        return fail(kEscapeUnrecognized);
    }
    ++i_;
    prim.cp = special;
    prim.escaped = true;
    return done(Prim::Kind::kLiteral);
  }

  // After \x: two hex digits, or any number of them in braces.
  bool hex(std::uint32_t& cp) {
    if (at_end()) return fail(kEscapeEof);
    std::uint64_t v = 0;
    if (cur() == '{') {
      std::size_t digits = 0;
      ++i_;
      while (!at_end() && cur() != '}') {
        const int d = hex_value(cur());
        if (d < 0) return fail(kHexDigit);
        v = std::min<std::uint64_t>(v * 16 + static_cast<unsigned>(d), 0x100000000ull);
        ++digits;
        ++i_;
      }
      if (at_end()) return fail(kEscapeEof);
      ++i_;  // }
      if (digits == 0) return fail(kHexEmpty);
    } else {
      for (int k = 0; k < 2; ++k) {
        if (at_end()) return fail(kEscapeEof);
        const int d = hex_value(cur());
        if (d < 0) return fail(kHexDigit);
        v = v * 16 + static_cast<unsigned>(d);
        ++i_;
      }
    }
    if (!is_scalar(v)) return fail(kHexInvalid);
    cp = static_cast<std::uint32_t>(v);
    return true;
  }

  void append_outside(const Prim& prim) {
    if (prim.kind == Prim::Kind::kPerl) return append_perl_class(out_, prim.perl, false, form_);
    if (prim.kind == Prim::Kind::kLiteral && prim.escaped && prim.src.size() == 2 &&
        static_cast<unsigned char>(prim.src[1]) == prim.cp && (prim.cp < 0x20 || prim.cp == 0x7F)) {
      append_hex_item(out_, static_cast<UChar32>(prim.cp));  // a backslash before a control
      return;
    }
    out_.append(prim.src);
  }

  // Inside a class: characters that RE2 would read as syntax there are escaped.
  void append_in_class(const Prim& prim) {
    if (prim.kind == Prim::Kind::kPerl) return append_perl_class(out_, prim.perl, true, form_);
    if (prim.kind == Prim::Kind::kLiteral && !prim.escaped) {
      const std::uint32_t c = prim.cp;
      if (c == '-' || c == '[' || c == ']' || c == '^' || c == '\\') {
        out_ += '\\';
        out_ += static_cast<char>(c);
        return;
      }
    }
    append_outside(prim);
  }

  // A character of a class, plain or escaped.
  bool class_prim(Prim& prim) {
    if (cur() == '\\') return escape(prim);
    const std::size_t n = char_length();
    prim.kind = Prim::Kind::kLiteral;
    prim.cp = static_cast<std::uint32_t>(char_at());
    prim.src = p_.substr(i_, n);
    i_ += n;
    return true;
  }

  static constexpr std::string_view kAsciiClassNames[] = {
      "alnum", "alpha", "ascii", "blank", "cntrl", "digit", "graph",
      "lower", "print", "punct", "space", "upper", "word",  "xdigit"};

  // [:name:] or [:^name:] at i_ (inside a class); 0 when there is none.
  std::size_t ascii_class_length() const {
    const std::string_view rest = p_.substr(i_);
    if (!rest.starts_with("[:")) return 0;
    std::size_t k = 2;
    if (k < rest.size() && rest[k] == '^') ++k;
    const std::size_t colon = rest.find(':', k);
    if (colon == std::string_view::npos || colon + 1 >= rest.size() || rest[colon + 1] != ']') {
      return 0;
    }
    const std::string_view name = rest.substr(k, colon - k);
    for (const auto known : kAsciiClassNames) {
      if (name == known) return colon + 2;
    }
    return 0;
  }

  // After an opening bracket: ^, leading dashes and a leading ] are literal. Returns the number
  // of class items read.
  int class_open(bool nested, bool& unsupported) {
    if (!at_end() && cur() == '^') {
      ++i_;
      if (nested) {
        unsupported = true;
      } else {
        out_ += '^';
      }
    }
    int dashes = 0;
    while (!at_end() && cur() == '-') {
      out_ += "\\-";
      ++i_;
      ++dashes;
    }
    if (dashes == 0 && !at_end() && cur() == ']') {
      out_ += "\\]";
      ++i_;
      return 1;
    }
    return dashes;
  }

  // A bracketed class. A class nested in another adds its members (its brackets are dropped).
  bool bracket() {
    ++i_;  // [
    out_ += '[';
    bool unsupported = false;
    // Items and the deepest of them, per class open, for the nesting (see Level).
    struct ClassLevel {
      int items = 0;
      int deepest = 0;
    };
    std::vector<ClassLevel> levels(1);
    levels.back().items = class_open(false, unsupported);
    auto close = [&levels] {
      const ClassLevel l = levels.back();
      levels.pop_back();
      return 1 + sequence_depth(l.items, l.deepest);
    };
    int depth = 0;  // of the whole class
    while (true) {
      if (at_end()) return fail(kClassUnclosed);
      const char c = cur();
      if (c == '[') {
        if (const std::size_t n = ascii_class_length()) {
          out_.append(p_.substr(i_, n));
          i_ += n;
          ++levels.back().items;
          continue;
        }
        ++i_;
        levels.emplace_back();
        levels.back().items = class_open(true, unsupported);
        continue;
      }
      if (c == ']') {
        ++i_;
        const int inner = close();
        if (levels.empty()) {
          depth = inner;
          break;
        }
        ++levels.back().items;
        levels.back().deepest = std::max(levels.back().deepest, inner);
        continue;
      }
      if (i_ + 1 < p_.size() && p_[i_ + 1] == c && (c == '&' || c == '-' || c == '~')) {
        unsupported = true;
        i_ += 2;
        continue;
      }
      Prim first;
      if (!class_prim(first)) return false;
      if (at_end()) return fail(kClassUnclosed);
      ++levels.back().items;  // the character, or the range it begins
      const bool range =
          cur() == '-' && !(i_ + 1 < p_.size() && (p_[i_ + 1] == ']' || p_[i_ + 1] == '-'));
      if (!range) {
        if (first.kind == Prim::Kind::kAssertion) return fail(kClassEscapeInvalid);
        append_in_class(first);
        continue;
      }
      ++i_;  // -
      if (at_end()) return fail(kClassUnclosed);
      Prim last;
      if (!class_prim(last)) return false;
      if (first.kind != Prim::Kind::kLiteral || last.kind != Prim::Kind::kLiteral) {
        if (first.kind == Prim::Kind::kForeign || last.kind == Prim::Kind::kForeign) {
          append_in_class(first);  // RE2 refuses the foreign escape
          out_ += '-';
          append_in_class(last);
          continue;
        }
        return fail(kClassRangeLiteral);
      }
      if (first.cp > last.cp) return fail(kClassRangeInvalid);
      append_in_class(first);
      out_ += '-';
      append_in_class(last);
    }
    if (unsupported) defer(std::string(kClassSetUnsupported));
    out_ += ']';
    item(depth);
    return true;
  }

  std::string_view p_;
  PerlClasses form_;
  std::size_t i_ = 0;
  std::string out_;
  std::string_view error_;
  std::string deferred_;
  std::vector<std::string> names_;
  int depth_ = 0;  // groups open
  std::vector<Level> levels_{1};
  bool verbatim_ = false;  // from here on RE2 is left to refuse the pattern
};

}  // namespace

Result<std::string> translate(std::string_view pattern, PerlClasses classes) {
  return Translator(pattern, classes).run();
}

}  // namespace hg::engine::detail
