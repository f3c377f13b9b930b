#pragma once
// The rules' pattern language, checked and written out for RE2. The two share most of their
// syntax, but not all of it:
// - what RE2 accepts and the language refuses (\C, \Q...\E, octal escapes, a repetition
//   operator with nothing before it, a malformed {n,m}, nesting deeper than 250 levels, ...) is
//   refused here, with the language's own error text;
// - a count above RE2's limit of 1000 is refused here with RE2's text, since RE2 reads one of
//   ten digits or more as literal text instead of refusing it;
// - what both accept but RE2 would read otherwise (the literal dashes of a class, nested
//   classes, {n,m} with spaces) is written out so that RE2 reads what the language means;
// - what the language accepts and RE2 cannot express (class set operations &&, -- and ~~,
//   a negated class nested in another) is refused with a text that says so.
// Errors that both report alike (an unclosed group, an unknown Unicode class) are left to RE2.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace hg::engine::detail {

// How the Perl classes \d \D \s \S \w \W are written out.
enum class PerlClasses {
  kUnicode,  // their Unicode meaning, spelled out for RE2
  kAscii,    // cut down to ASCII, for a form that only ever runs over ASCII text
  kKept,     // unchanged, for the pattern analysis, which knows them
};

// The pattern as RE2 source, or the error that refuses it. The three forms of one pattern
// differ only in how the Perl classes are written.
Result<std::string> translate(std::string_view pattern, PerlClasses classes);

}  // namespace hg::engine::detail
