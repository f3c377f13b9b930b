#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace hg {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(SanitizeUtf8, ValidTextIsUnchanged) {
  using namespace std::string_literals;
  const std::string valid =
      "plain ascii\r\n\0tab\t"s +
      "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"   // é, CJK, emoji
      "\xED\x9F\xBF\xEE\x80\x80"               // U+D7FF and U+E000 around the surrogates
      "\xF4\x8F\xBF\xBF\xC2\x80\xEF\xBF\xBD";  // U+10FFFF, U+0080, U+FFFD itself
  EXPECT_EQ(sanitize_utf8(valid), valid);
  EXPECT_EQ(sanitize_utf8(""), "");
}

struct Case {
  const char* what;
  std::string in;
  std::string want;
};

TEST(SanitizeUtf8, EachMaximalSubpartBecomesOneReplacement) {
  const Case cases[] = {
      {"stray continuation bytes", "a\x80\xBFz", "a" + R + R + "z"},
      {"truncated two-byte at end", "x\xC3", "x" + R},
      {"truncated three-byte at end", "x\xE4\xB8", "x" + R},
      {"truncated four-byte at end", "\xF0\x9F\x98", R},
      {"truncated sequence before ascii", "\xE4\xB8z", R + "z"},
      {"truncated sequence before a new lead", "\xF0\x9F\xC3\xA9", R + "\xC3\xA9"},
      {"overlong two-byte lead", "\xC0\xAF", R + R},
      {"overlong three-byte", "\xE0\x80\xAF", R + R + R},
      {"overlong four-byte", "\xF0\x80\x80\xAF", R + R + R + R},
      {"surrogate", "\xED\xA0\x80", R + R + R},
      {"above U+10FFFF via F4", "\xF4\x90\x80\x80", R + R + R + R},
      {"lead byte F5 and above", "\xF5\x80\xFF", R + R + R},
      // The worked example of the substitution practice.
      {"mixed", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + R + R + R + "b" + R + "c" + R + R + "d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_utf8(c.in), c.want) << c.what;
  }
}

// The pattern reader and the search analysis read characters through this; the edges of each
// sequence length, and ill-formed input as U+FFFD over its maximal subpart.
TEST(DecodeUtf8, CodePointAndLengthOfEachSequence) {
  struct Row {
    const char* what;
    std::string text;
    char32_t cp;
    std::size_t length;
  };
  const Row rows[] = {
      {"ASCII", "A", U'A', 1},
      {"two bytes", "\xC3\xA9", U'\u00E9', 2},
      {"last of two bytes", "\xDF\xBF", U'\u07FF', 2},
      {"three bytes", "\xE2\x80\xA8", U'\u2028', 3},
      {"four bytes", "\xF0\x9F\x94\x91", U'\U0001F511', 4},
      {"highest", "\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
      {"overlong", "\xC0\x80", 0xFFFD, 1},
      {"surrogate", "\xED\xA0\x80", 0xFFFD, 1},
      {"truncated", "\xE2\x80", 0xFFFD, 2},
      {"stray continuation", "\x85", 0xFFFD, 1},
  };
  for (const Row& r : rows) {
    const Utf8Sequence seq = scan_utf8(r.text, 0);
    EXPECT_EQ(seq.length, r.length) << r.what;
    EXPECT_EQ(decode_utf8(r.text, 0, seq), r.cp) << r.what;
  }
}

// Protocol names are matched after this mapping, so it must not depend on the process's locale
// (the window sets one from the environment) nor touch bytes of multi-byte characters.
TEST(AsciiCase, MapsOnlyAsciiLetters) {
  const std::string mixed = "Content-TYPE: \xC3\x89t\xC3\xA9 [@`{] \xC9\xE9";
  EXPECT_EQ(ascii_lower(mixed), "content-type: \xC3\x89t\xC3\xA9 [@`{] \xC9\xE9");
  EXPECT_EQ(ascii_upper(mixed), "CONTENT-TYPE: \xC3\x89T\xC3\xA9 [@`{] \xC9\xE9");
}

TEST(TrimWhiteSpace, DropsUnicodeWhiteSpaceAtBothEndsOnly) {
  const Case cases[] = {
      {"nothing to trim", "a b", "a b"},
      {"empty", "", ""},
      {"only white space", " \t\n\v\f\r", ""},
      {"inner white space stays", " a \xC2\xA0 b ", "a \xC2\xA0 b"},
      {"two-byte: NEL, NO-BREAK SPACE", "\xC2\x85\xC2\xA0x\xC2\xA0\xC2\x85", "x"},
      {"three-byte: OGHAM, EN QUAD, HAIR SPACE", "\xE1\x9A\x80\xE2\x80\x80x\xE2\x80\x8A", "x"},
      {"three-byte: LS, PS, NNBSP, MMSP, IDEOGRAPHIC",
       "\xE2\x80\xA8\xE2\x80\xA9x\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80", "x"},
      // Not White_Space: ZERO WIDTH SPACE, BOM, and a lone continuation byte that ends a
      // white-space sequence.
      {"zero width space", "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},
      {"byte-order mark", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
      {"bare 0xA0", "x\xA0", "x\xA0"},
      {"cut-off sequence", "x\xE2\x80", "x\xE2\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.in), c.want) << c.what;
}

}  // namespace
}  // namespace hg
