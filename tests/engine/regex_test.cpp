#include "engine/regex.hpp"

#include <gtest/gtest.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "engine/default_rules.hpp"
#include "engine/regex_plan.hpp"
#include "engine/regex_syntax.hpp"
#include "support/regex_reference.hpp"

namespace hg::engine {
namespace {

using test_support::engine_matches;
using test_support::reference_matches;

std::shared_ptr<const Regex> re(const std::string& pattern) {
  auto r = Regex::compile(pattern);
  EXPECT_TRUE(r.ok()) << pattern << ": " << (r.ok() ? "" : r.error());
  return r.ok() ? r.value() : nullptr;
}

std::vector<std::string> matches(const std::string& pattern, const std::string& text) {
  std::vector<std::string> out;
  re(pattern)->for_each_match(text, false, [&](const Match& m) {
    out.emplace_back(text.substr(m.begin, m.end - m.begin));
    return true;
  });
  return out;
}

struct ClassCase {
  const char* pattern;
  const char* text;
  bool matches;
};

// Texts of ASCII and non-ASCII pieces, deterministic.
std::vector<std::string> mixed_texts() {
  const std::vector<std::string> pieces = {"a",
                                           "ab",
                                           "sk-",
                                           "token",
                                           "TOKEN",
                                           "Key",
                                           "secret",
                                           "x",
                                           "0",
                                           "42",
                                           "2024-01-15",
                                           "-",
                                           "_",
                                           ":",
                                           "=",
                                           ".",
                                           " ",
                                           "  ",
                                           "\n",
                                           "\r\n",
                                           "\t",
                                           "\x0B",
                                           "@",
                                           "\"",
                                           ",",
                                           ";",
                                           "\xC3\xA9",      // é
                                           "\xC5\xBF",      // ſ, folds onto s
                                           "\xE2\x84\xAA",  // Kelvin sign, folds onto k
                                           "\xC2\xA0",      // no-break space
                                           "\xEF\xBC\x91",  // full-width 1
                                           "\xD9\xA3",      // Arabic-Indic 3
                                           "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo",
                                           "abcdefghijklmnopqrstuvwxyz0123",
                                           "ghp_aaaaaaaaaaaaaaaaaaaaaaaa",
                                           "+41 44 668 18 00",
                                           "10.0.0.1"};
  std::vector<std::string> texts = {""};
  std::uint64_t state = 12345;
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  };
  for (int i = 0; i < 150; ++i) {
    std::string t;
    const int parts = static_cast<int>(next() % (i < 140 ? 12 : 400));
    for (int k = 0; k < parts; ++k) t += pieces[next() % pieces.size()];
    texts.push_back(std::move(t));
  }
  return texts;
}

TEST(Regex, NarrowedSearchesFindExactlyWhatPlainSearchFinds) {
  // The built-in rules, and shapes that stress each way of narrowing: literal starts (also
  // case-insensitive, where k and s have non-ASCII partners), runs of a few kinds of byte,
  // counts of a seed byte, a sharper test on one part, and patterns that may match empty.
  std::vector<std::string> patterns;
  for (const Rule& rule : default_rules()) patterns.push_back(rule.pattern);
  for (const char* p : {R"((?i)\bsecret\b\s*[:=]\s*\S+)",
                        R"((?i)to(?:ken)?=\w*)",
                        R"((?i)k+)",
                        R"(\bsk-[a-z]{2,}\b)",
                        R"([A-Za-z0-9]{20,})",
                        R"(\d{3,}\b)",
                        R"((^|[^a-z])(\d[ -]?){4,}(\W|$))",
                        R"(\w+@\w+)",
                        R"([^,;]+)",
                        R"(a*)",
                        R"(\b)",
                        R"((?m)^\s*\w+:\s*\S{4,}$)",
                        R"(x|(?i)\x{212A}ey)",
                        R"([^\x00-\x7F]+)",
                        R"(a\.b+)",
                        R"([[:alpha:]]{3}\d)",
                        R"([--/]+x)",
                        R"([]-a]\w)",
                        R"([a[b-d]]{2,})",
                        R"(a(?i)b|K)",
                        R"(x{ 2 ,})"}) {
    patterns.emplace_back(p);
  }
  const auto texts = mixed_texts();
  for (const auto& p : patterns) {
    auto r = re(p);
    ASSERT_TRUE(r) << p;
    for (const auto& t : texts) {
      const auto expected = reference_matches(*r, t);
      EXPECT_EQ(engine_matches(*r, t, nullptr), expected) << p << " on " << t;
      TextFacts facts(t);
      EXPECT_EQ(engine_matches(*r, t, &facts), expected) << p << " on " << t;
      if (!r->may_match(facts)) {
        EXPECT_TRUE(expected.empty()) << p << " on " << t;
      }
    }
  }
}

TEST(Regex, DenseMatchesInALongTextAreFoundAsPlainSearchFindsThem) {
  // Past 256 matches close together the search drops its windows; nothing may change there.
  std::string text;
  for (int i = 0; text.size() < (200 << 10); ++i) {
    text += "2024-01-15 12:00:0" + std::to_string(i % 10) + " call +41 44 668 18 0" +
            std::to_string(i % 7) + (i % 5 == 0 ? " \xC3\xA9 token=abc\n" : " ok\n");
  }
  std::vector<std::string> patterns = {R"(\d+)", R"((?i)\b(token|key)\b\s*=\s*\w+)"};
  for (const Rule& rule : default_rules()) {
    if (rule.name == "phone") patterns.push_back(rule.pattern);
  }
  for (const auto& p : patterns) {
    auto r = re(p);
    ASSERT_TRUE(r) << p;
    const auto expected = reference_matches(*r, text);
    EXPECT_GT(expected.size(), 256u) << p;
    EXPECT_EQ(engine_matches(*r, text, nullptr), expected) << p;
  }
}

TEST(Regex, AsciiFormIsUsedOnlyWhereTheTextIsAscii) {
  // Groups come from the small ASCII form only over ASCII; these differ if it leaks.
  auto r = re(R"((\w+)-(\d+)(\s?))");
  std::string out;
  ASSERT_EQ(r->replace_all("ab-12 \xC3\xA9-\xD9\xA3\xC2\xA0x-1\x0B", "[$1|$2|$3]", out), 3u);
  EXPECT_EQ(out, "[ab|12| ][\xC3\xA9|\xD9\xA3|\xC2\xA0][x|1|\x0B]");
}

TEST(Regex, CaseFoldedLiteralsAlsoFindTheirNonAsciiPartners) {
  // Under (?i) s matches U+017F and k matches U+212A; a search for the ASCII letters alone
  // would miss these.
  EXPECT_EQ(matches(R"((?i)secret\b)",
                    "\xC5\xBF"
                    "ecret SECRET"),
            (std::vector<std::string>{"\xC5\xBF"
                                      "ecret",
                                      "SECRET"}));
  EXPECT_EQ(matches(R"((?i)token)",
                    "to\xE2\x84\xAA"
                    "en"),
            (std::vector<std::string>{"to\xE2\x84\xAA"
                                      "en"}));
  const std::string text =
      "to\xE2\x84\xAA"
      "en";
  TextFacts facts(text);
  EXPECT_TRUE(re(R"((?i)token)")->may_match(facts));
}

TEST(Regex, TextFactsFollowReplacementsWithoutARecount) {
  // After replacements, the kept-up facts count what a recount counts and still report every
  // neighbouring pair the new text holds (they may report more).
  const std::vector<std::pair<std::string, std::string>> edits = {
      {R"(\d+)", "<N>"}, {R"(\s+)", ""}, {"b", "$0$0"}, {R"(x|$)", "\xC3\xA9!"}, {"a*", "-"}};
  for (const auto& t : mixed_texts()) {
    for (const auto& [pattern, templ] : edits) {
      TextFacts facts(t);
      std::string out;
      if (re(pattern)->replace_all(t, facts, templ, out) == 0) continue;
      const TextFacts fresh(out);
      ASSERT_EQ(facts.known(), fresh.known());
      if (!fresh.known()) continue;
      EXPECT_EQ(facts.size(), out.size());
      for (unsigned c = 0; c <= 128; ++c) EXPECT_EQ(facts.count(c), fresh.count(c)) << c;
      for (unsigned pair = 0; pair < 1024; ++pair) {
        if (fresh.may_hold_pair(pair)) {
          EXPECT_TRUE(facts.may_hold_pair(pair)) << pair;
        }
      }
    }
  }
}

TEST(Regex, LongTextsAreLeftUndescribed) {
  const std::string big(TextFacts::kMaxText + 1, 'a');
  TextFacts facts(big);
  EXPECT_FALSE(facts.known());
  EXPECT_TRUE(re("zebra")->may_match(facts));  // nothing known: anything may match
  // A replacement that brings the text under the limit describes it again.
  std::string out;
  EXPECT_EQ(re("a{4}")->replace_all(big, facts, "b", out), big.size() / 4);
  ASSERT_TRUE(facts.known());
  EXPECT_EQ(facts.count('b'), big.size() / 4);
  EXPECT_EQ(facts.count('a'), 1u);
}

TEST(Regex, PerlClassesHaveTheirUnicodeMeaning) {
  const ClassCase cases[] = {
      {R"(^\d$)", "\xD9\xA3", true},      // ARABIC-INDIC DIGIT THREE
      {R"(^\d$)", "\xEF\xBC\x91", true},  // FULLWIDTH DIGIT ONE
      {R"(^\d$)", "\xC2\xB2", false},     // SUPERSCRIPT TWO is not a decimal digit
      {R"(^\D$)", "\xD9\xA3", false},
      {R"(^\s$)", "\xC2\xA0", true},      // NO-BREAK SPACE
      {R"(^\s$)", "\xE3\x80\x80", true},  // IDEOGRAPHIC SPACE
      {R"(^\s$)", "\r", true},
      {R"(^\s$)", "\xE2\x80\x8B", false},  // ZERO WIDTH SPACE is not White_Space
      {R"(^\S$)", "\xC2\xA0", false},
      {R"(^\w$)", "\xC3\xA9", true},      // é
      {R"(^\w$)", "\xD0\xB6", true},      // Cyrillic zhe
      {R"(^\w$)", "\xE2\x80\x8D", true},  // ZERO WIDTH JOINER
      {R"(^\w$)", "\xE2\x80\xBF", true},  // UNDERTIE (connector punctuation)
      {R"(^\w$)", "-", false},
      // Alphabetic characters outside the letter categories.
      {R"(^\w$)", "\xE3\x80\x87", true},  // IDEOGRAPHIC NUMBER ZERO (letter number)
      {R"(^\w$)", "\xE2\x85\xAB", true},  // ROMAN NUMERAL TWELVE
      {R"(^\w$)", "\xE2\x93\x90", true},  // CIRCLED LATIN SMALL LETTER A (a symbol)
      {R"(^[\w]$)", "\xE2\x93\x90", true},
      {R"(^\W$)", "\xE2\x85\xAB", false},
      {R"(^[\W]$)", "\xE3\x80\x87", false},
      {R"(^[^\w]$)", "\xE2\x93\x90", false},
      {R"(^\W$)", "\xC3\xA9", false},
      {R"(^\W$)", "-", true},
      // Inside brackets, plain and negated.
      {R"(^[x\d]$)", "\xD9\xA3", true},
      {R"(^[^\d]$)", "\xD9\xA3", false},
      {R"(^[\D]$)", "7", false},
      {R"(^[\s:]$)", "\xE2\x80\xA8", true},  // LINE SEPARATOR
      {R"(^[^\s:]$)", "\xC2\xA0", false},
      {R"(^[\S]$)", "\xC2\xA0", false},
      {R"(^[\S]$)", "\xF0\x9F\x98\x80", true},  // emoji
      {R"(^[^\S]$)", "\xE3\x80\x80", true},
      {R"(^[\W]$)", "\xC3\xA9", false},
      {R"(^[\W]$)", "!", true},
      {R"(^[\w-]$)", "-", true},
      // Escapes that are not Perl classes stay as they were.
      {R"(^\\d$)", "\\d", true},
      {R"(^[[:alpha:]\d]$)", "q", true},
      {R"(^[]\d]$)", "]", true},
  };
  for (const auto& c : cases) {
    auto r = re(c.pattern);
    ASSERT_TRUE(r) << c.pattern;
    Match m;
    EXPECT_EQ(r->find_at(c.text, 0, m, false), c.matches) << c.pattern << " on " << c.text;
  }
}

// The code points from `first` to `last` (surrogates left out) that a class matches: the text
// holds them all in order, so each match of "class+" is a run of members and what lies between
// two matches is not.
std::vector<bool> class_members(const std::string& cls, UChar32 first, UChar32 last) {
  std::string text;
  text.reserve(static_cast<std::size_t>(last - first + 1) * 4);
  for (UChar32 c = first; c <= last; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char buf[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(buf, n, c);
    text.append(buf, static_cast<std::size_t>(n));
  }
  std::vector<bool> members(static_cast<std::size_t>(last) + 1);
  re(cls + "+")->for_each_match(text, false, [&](const Match& m) {
    for (std::size_t i = m.begin; i < m.end;) {
      const Utf8Sequence seq = scan_utf8(text, i);
      members[decode_utf8(text, i, seq)] = true;
      i += seq.length;
    }
    return true;
  });
  return members;
}

struct PropertyCase {
  const char* cls;
  const char16_t* set;  // the definition, as an ICU set
  bool negated;         // the class is its complement
};

// Every code point, against the Unicode definitions as ICU has them: \w is Alphabetic, Mark,
// Decimal_Number, Connector_Punctuation and Join_Control; \d is Decimal_Number; \s is
// White_Space. Both forms of a pattern are checked: ASCII text is searched with the small form.
TEST(Regex, PerlClassesAgreeWithTheUnicodeDefinitionsOnEveryCodePoint) {
  constexpr const char16_t* kWord = u"[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}]";
  constexpr const char16_t* kDigit = u"[\\p{Nd}]";
  constexpr const char16_t* kSpace = u"[\\p{White_Space}]";
  const PropertyCase cases[] = {
      {R"(\w)", kWord, false},     {R"(\W)", kWord, true},       {R"([\w])", kWord, false},
      {R"([^\w])", kWord, true},   {R"([\W])", kWord, true},     {R"([^\W])", kWord, false},
      {R"((?i)\w)", kWord, false}, {R"((?i)[\W])", kWord, true}, {R"((?i)\W)", kWord, true},
      {R"([\w-])", kWord, false},  {R"(\d)", kDigit, false},     {R"(\D)", kDigit, true},
      {R"([\D])", kDigit, true},   {R"([^\d])", kDigit, true},   {R"(\s)", kSpace, false},
      {R"(\S)", kSpace, true},     {R"([\S])", kSpace, true},    {R"([^\s])", kSpace, true},
      {R"([^\S])", kSpace, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls);
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeSet set(icu::UnicodeString(c.set), status);
    ASSERT_TRUE(U_SUCCESS(status));
    auto expected = [&](UChar32 cp) {
      if (std::string_view(c.cls) == R"([\w-])" && cp == '-') return true;
      return set.contains(cp) != c.negated;
    };
    for (const auto& [first, last] : {std::pair<UChar32, UChar32>{0, 0x7F}, {0, 0x10FFFF}}) {
      const std::vector<bool> members = class_members(c.cls, first, last);
      int wrong = 0;
      for (UChar32 cp = first; cp <= last && wrong < 5; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        if (members[cp] != expected(cp)) {
          ADD_FAILURE() << "U+" << std::hex << cp << (members[cp] ? " matched" : " not matched");
          ++wrong;
        }
      }
    }
  }
}

TEST(Regex, IterationSkipsEmptyMatchRightAfterPreviousAndStepsWholeCodePoints) {
  EXPECT_EQ(matches("", "a\xC3\xA9"), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(matches("a*", "baaac"), (std::vector<std::string>{"", "aaa", ""}));
  EXPECT_EQ(matches("a|", "aa"), (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(re("")->count(""), 1u);
  std::string out;
  EXPECT_EQ(re("a*")->replace_all("baaac", "-", out), 3u);
  EXPECT_EQ(out, "-b-c-");
  EXPECT_EQ(re("")->replace_all("\xC3\xA9x", "|", out), 3u);
  EXPECT_EQ(out, "|\xC3\xA9|x|");
  // RE2 finds \B between the bytes of a character too; such places are no match (a
  // replacement there once cut the character in two).
  EXPECT_EQ(re(R"(\B)")->replace_all("\xE2\x80\x94", "|", out), 2u);  // em dash
  EXPECT_EQ(out, "|\xE2\x80\x94|");
  EXPECT_EQ(re(R"(\B)")->count("S\xEF\xBF\xBD\xEF\xBF\xBD"), 2u);
  Match m;
  ASSERT_TRUE(re(R"(\B)")->find_at("\xE2\x80\x94", 1, m, false));
  EXPECT_EQ(m.begin, 3u);
}

TEST(Regex, SearchesResumeInsideTheWholeText) {
  // \b, ^ and (?m)^ at a resume point must see the character before it.
  EXPECT_EQ(matches(R"(\bfoo)", "foofoo foo").size(), 2u);
  EXPECT_EQ(matches("^a", "aaa").size(), 1u);
  EXPECT_EQ(matches("(?m)^a", "aa\naa").size(), 2u);
  EXPECT_EQ(matches(R"(\d{2})", "12345").size(), 2u);
}

TEST(Regex, MultilineAnchorsSeeOnlyLineFeeds) {
  EXPECT_EQ(matches("(?m)x$", "x\r\nx\nx"), (std::vector<std::string>{"x", "x"}));
  EXPECT_EQ(matches("(?m)^.+$", "ab\r\ncd"), (std::vector<std::string>{"ab\r", "cd"}));
  EXPECT_EQ(matches("a$", "a\n").size(), 0u);  // $ without (?m) is the end of the text only
}

struct TemplateCase {
  const char* templ;
  const char* expected;
};

TEST(Regex, TemplateExpansion) {
  auto r = re(R"((?P<key>[a-z]+)(=)(?P<opt>!)?(?P<v>\d+))");
  const TemplateCase cases[] = {
      {"$1$2<SECRET>", "key=<SECRET>"},
      {"[$0]", "[key=12]"},
      {"${1}x", "keyx"},
      {"$1x", ""},  // "1x" is a name, and no such group exists
      {"$key:$v", "key:12"},
      {"${key}_${v}", "key_12"},
      {"$opt|", "|"},  // did not take part
      {"$9", ""},
      {"$$1", "$1"},
      {"cost $", "cost $"},
      {"$-", "$-"},
      {"${key", "${key"},  // no closing brace: literal dollar sign
      {"${}", ""},
      {"plain", "plain"},
      {"$1<PHONE>$4", "key<PHONE>12"},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_EQ(r->replace_all("key=12", c.templ, out), 1u) << c.templ;
    EXPECT_EQ(out, c.expected) << c.templ;
  }
}

struct NamedGroupsCase {
  const char* templ;
  int entries;  // of Match::groups that a replacement with it asks for
};

// A replacement asks RE2 only for the groups its template names: each group asked for costs
// time on every match (a thousand of them took seconds on a hundred bytes).
TEST(Regex, ReplacementsAskOnlyForTheGroupsTheyName) {
  auto r = re(R"((?P<key>[a-z]+)(=)(?P<opt>!)?(?P<v>\d+))");
  const NamedGroupsCase cases[] = {
      {"plain", 1}, {"$0", 1},   {"$$2", 1},  {"$1x", 1},     {"$9", 1},   {"${v", 1},
      {"$2", 3},    {"${4}", 5}, {"$opt", 4}, {"$key:$v", 5}, {"[$1]", 2}, {"${+3}", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(r->groups_named(c.templ).entries(r->group_count()), c.entries) << c.templ;
  }
  // With many groups, the ones named still come out right.
  std::string many;
  for (int k = 0; k < 500; ++k) many += "()";
  std::string out;
  EXPECT_EQ(re(many + "(?P<v>b)")->replace_all("abcb", "[$v$1${501}$502]", out), 2u);
  EXPECT_EQ(out, "a[bb]c[bb]");
}

TEST(Regex, LiteralReplacementKeepsDollarSigns) {
  std::string out;
  EXPECT_EQ(re("b")->replace_all_literal("abcb", "$1", out), 2u);
  EXPECT_EQ(out, "a$1c$1");
  EXPECT_TRUE(re("b")->replace_first_literal("abcb", "$0", out));
  EXPECT_EQ(out, "a$0cb");
}

TEST(Regex, NoMatchLeavesOutputUntouched) {
  std::string out = "unchanged";
  EXPECT_EQ(re("zzz")->replace_all("abc", "x", out), 0u);
  EXPECT_EQ(out, "unchanged");
}

TEST(Regex, CompileErrorsCarryTheEngineText) {
  auto bad = Regex::compile("(");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("missing )"), std::string::npos) << bad.error();
  // A pattern that would explode in size fails cleanly instead of exhausting memory.
  auto big = Regex::compile(R"((?:\w+\s*){500})");
  ASSERT_FALSE(big.ok());
  EXPECT_NE(big.error().find("too large"), std::string::npos) << big.error();
}

struct RefusalCase {
  const char* name;
  const char* pattern;
  const char* error;
};

// Constructs that RE2 accepts but the rules' language does not: each is refused with the
// language's text, so that no rule compiles into something that reads the pattern otherwise.
TEST(Regex, RefusesWhatTheRulesLanguageRefuses) {
  const RefusalCase cases[] = {
      // A repetition operator needs something to repeat; RE2 would repeat the item before a
      // flag group, and the search narrowing once read these as the group repeated.
      {"after a flag group", R"(password:(?i)?\s*\S+)", "repetition operator missing expression"},
      {"star after (?m)", "a:(?m)*b", "repetition operator missing expression"},
      {"after (?i) and (?m)", "(?i):(?m)?", "repetition operator missing expression"},
      {"after (?U) in a branch", "p(?U)?|]", "repetition operator missing expression"},
      {"count after a flag group", "x(?s){3}", "repetition operator missing expression"},
      {"start of the pattern", "*a", "repetition operator missing expression"},
      {"start of a group", "(+a)", "repetition operator missing expression"},
      {"start of a named group", "(?P<n>?a)", "repetition operator missing expression"},
      {"after a bar", "a|{2}", "repetition operator missing expression"},
      {"empty flag group", "a(?)", "repetition operator missing expression"},
      // Escapes.
      {"any byte", R"(a\C)", "unrecognized escape sequence"},
      {"quoted run", R"(\Qa.b\E)", "unrecognized escape sequence"},
      {"end of quote", R"(a\E)", "unrecognized escape sequence"},
      {"word start", R"(\<word)", "unrecognized escape sequence"},
      {"octal zero", R"(\0)", "backreferences are not supported"},
      {"octal", R"(\101)", "backreferences are not supported"},
      {"surrogate", R"(\x{D800})", "hexadecimal literal is not a Unicode scalar value"},
      {"trailing backslash", "a\\",
       "incomplete escape sequence, reached end of pattern prematurely"},
      // A { always begins a counted repetition.
      {"unclosed count", "x{2", "unclosed counted repetition"},
      {"open brace", "x{", "unclosed counted repetition"},
      {"no lower bound", "x{,5}", "repetition quantifier expects a valid decimal"},
      {"not a number", "x{a}", "repetition quantifier expects a valid decimal"},
      {"count too large", "x{4294967296}", "decimal literal invalid"},
      {"bounds reversed", "x{5,3}", "invalid repetition count range, the start must be <= the end"},
      // Groups and flags.
      {"name starting with a digit", "(?P<1a>x)", "invalid capture group character"},
      {"repeated name", "(?P<n>a)|(?P<n>b)", "duplicate capture group name"},
      {"repeated flag", "(?ii)a", "duplicate flag"},
      {"flag set and cleared", "(?i-i)a", "duplicate flag"},
      {"look-ahead", "a(?=b)",
       "look-around, including look-ahead and look-behind, is not supported"},
      // Classes.
      {"class as range start", R"([\d-z])", "invalid range boundary, must be a literal"},
      {"nested class left open", "[[a]", "unclosed character class"},
      {"assertion in a class", R"([\b])", "invalid escape sequence found in character class"},
      {"intersection", "[a-z&&[^aeiou]]",
       "character class set operations (&&, --, ~~) and negated nested classes are not supported"},
      {"negated nested class", "[a[^b]]",
       "character class set operations (&&, --, ~~) and negated nested classes are not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Regex::compile(c.pattern);
    ASSERT_FALSE(r.ok()) << c.pattern;
    EXPECT_EQ(r.error(), c.error) << c.pattern;
  }
}

// `groups` groups opened with `open` around `inner`.
std::string nested(int groups, std::string_view inner, std::string_view open = "(") {
  std::string p;
  for (int k = 0; k < groups; ++k) p += open;
  p += inner;
  p.append(static_cast<std::size_t>(groups), ')');
  return p;
}

struct NestingCase {
  const char* name;
  std::string pattern;
  const char* error;  // nullptr: compiles
};

// The language refuses a syntax tree deeper than 250 levels: a group, a repetition, a bracketed
// class, a union of class items, an alternation and a sequence of two or more items are each a
// level. It checks once the pattern has parsed, so a syntax error is reported first.
TEST(Regex, RefusesNestingDeeperThanTheLanguageAllows) {
  constexpr const char* kTooDeep = "exceed the maximum number of nested parentheses/brackets (250)";
  const NestingCase cases[] = {
      {"250 groups", nested(250, "a"), nullptr},
      {"251 groups", nested(251, "a"), kTooDeep},
      {"251 groups without captures", nested(251, "a", "(?:"), kTooDeep},
      {"251 named groups", nested(1, nested(250, "a", "(?:"), "(?P<n>"), kTooDeep},
      {"a sequence is a level", nested(249, "ab"), nullptr},
      {"a sequence one too deep", nested(250, "ab"), kTooDeep},
      {"a repetition is a level", nested(249, "a+"), nullptr},
      {"a repetition one too deep", nested(250, "a{2}"), kTooDeep},
      {"an alternation is a level", nested(249, "a|b"), nullptr},
      {"an alternation one too deep", nested(250, "a|b"), kTooDeep},
      {"a class and its union", nested(248, "[ab]"), nullptr},
      {"a class and its union too deep", nested(249, "[ab]"), kTooDeep},
      {"a class of one item", nested(249, "[a]"), nullptr},
      {"nested classes", nested(247, "[[a]]"), nullptr},
      {"nested classes too deep", nested(249, "[[a]]"), kTooDeep},
      {"a flag group makes a sequence", "(?i)" + nested(250, "a"), kTooDeep},
      {"flags inside the groups", nested(250, "(?i)"), nullptr},
      {"wide but shallow", nested(200, std::string(2000, 'a') + "|b"), nullptr},
      {"a syntax error comes first", nested(300, R"(\C)"), "unrecognized escape sequence"},
      {"a count comes after", nested(300, "a{2000}"), kTooDeep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Regex::compile(c.pattern);
    if (c.error == nullptr) {
      EXPECT_TRUE(r.ok()) << r.error();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    }
  }
  // An unclosed group is RE2's to report, however deep.
  const std::string deep = nested(300, "a");
  auto unclosed = Regex::compile(deep.substr(0, deep.size() - 1));
  ASSERT_FALSE(unclosed.ok());
  EXPECT_NE(unclosed.error().find("missing )"), std::string::npos) << unclosed.error();
}

struct CountCase {
  const char* pattern;
  const char* error;  // nullptr: compiles and matches `matched` a's
  std::size_t matched;
};

// Counts above RE2's limit of 1000 are refused with RE2's text, including those it would have
// taken for literal text (ten digits and more).
TEST(Regex, CountsAboveTheLimitAreRefused) {
  const CountCase cases[] = {
      {"a{1000}", nullptr, 1000},
      {"a{0,1000}", nullptr, 1000},
      {"a{1000,}", nullptr, 1200},
      {"a{ 1000 }", nullptr, 1000},
      {"a{0001000}", nullptr, 1000},
      {"a{999,1000}?", nullptr, 999},
      {"a{1001}", "invalid repetition size: {1001}", 0},
      {"a{1001,}", "invalid repetition size: {1001,}", 0},
      {"a{0,1001}", "invalid repetition size: {0,1001}", 0},
      {"a{ 1001 }?", "invalid repetition size: {1001}?", 0},
      {"a{999999999}", "invalid repetition size: {999999999}", 0},
      {"a{4294967295}", "invalid repetition size: {4294967295}", 0},
      {"a{0,4294967295}", "invalid repetition size: {0,4294967295}", 0},
      {"a{4294967295,}", "invalid repetition size: {4294967295,}", 0},
      {"a{4294967296}", "decimal literal invalid", 0},
      {"a{1001,5}", "invalid repetition count range, the start must be <= the end", 0},
      {"(a{100}){100}", "invalid repetition size: {100}", 0},  // RE2's own check of products
  };
  const std::string text(1200, 'a');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    auto r = Regex::compile(c.pattern);
    if (c.error != nullptr) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    Match m;
    ASSERT_TRUE(r.value()->find_at(text, 0, m, false));
    EXPECT_EQ(m.begin, 0u);
    EXPECT_EQ(m.end, c.matched);
  }
}

struct ReadingCase {
  const char* name;
  const char* pattern;
  const char* matching;  // every character of it is matched alone
  const char* rejected;  // no character of it is
};

// Patterns that RE2 would read otherwise than the rules' language are rewritten, so that they
// match what the language means.
TEST(Regex, ReadsClassesAndCountsAsTheRulesLanguageDoes) {
  const ReadingCase cases[] = {
      {"leading dashes are literal", "^[--a]$", "-a", "0@"},
      {"leading bracket before a dash", "^[]-a]$", "]-a", "^_`"},
      {"dash after a range", "^[a-c-e]$", "abc-e", "d"},
      {"nested class adds its members", "^[x[b-d]]$", "xbcd", "[]a"},
      {"negated class with a nested one", "^[^x[b-d]]$", "aey", "xbc"},
      {"escaped dash makes a range", R"(^[\--/]$)", "-./", "a"},
      {"spaces around counts", "^a{ 1 , 2 }$", "a", "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = re(c.pattern);
    ASSERT_TRUE(r);
    for (const char ch : std::string(c.matching)) {
      Match m;
      EXPECT_TRUE(r->find_at(std::string(1, ch), 0, m, false)) << ch;
    }
    for (const char ch : std::string(c.rejected)) {
      Match m;
      EXPECT_FALSE(r->find_at(std::string(1, ch), 0, m, false)) << ch;
    }
  }
  EXPECT_EQ(matches("a{ 1 , 2 }", "aaa"), (std::vector<std::string>{"aa", "a"}));
}

// The search narrowing models only what it understands and leaves everything else to plain
// RE2. Syntax that compiles but that the analysis does not read gets the plain-search plan, and is
// searched as plain RE2 searches it. Each pattern has a twin of the same meaning that the
// analysis does read and narrows to a literal, so it is the syntax that makes the plan plain.
TEST(Regex, AnalysisGivesUpOnWhatItDoesNotModel) {
  struct Case {
    std::string pattern;
    std::string twin;
  };
  const std::vector<Case> cases = {
      {R"(x\ yz)", "x yz"},                                    // an escaped blank
      {R"([a\ ]bc)", "[a ]bc"},                                // the same in a class
      {std::string(200, '(') + "ab" + std::string(200, ')'),   // nesting past the analysis's
       std::string(199, '(') + "ab" + std::string(199, ')')},  // depth, within the language's
  };
  auto plan_of = [](const std::string& pattern) {
    // As compile makes it: the analysis reads the form that keeps the Perl classes.
    auto kept = detail::translate(pattern, detail::PerlClasses::kKept);
    EXPECT_TRUE(kept.ok()) << pattern;
    return detail::make_plan(kept.ok() ? kept.value() : pattern);
  };
  for (const Case& c : cases) {
    const auto r = re(c.pattern);
    ASSERT_NE(r, nullptr);
    const auto plan = plan_of(c.pattern);
    EXPECT_EQ(plan->mode, detail::RegexPlan::Mode::kPlain) << c.pattern;
    EXPECT_EQ(plan->min_len, 0u) << c.pattern;
    EXPECT_TRUE(plan->needs.empty()) << c.pattern;
    EXPECT_EQ(plan_of(c.twin)->mode, detail::RegexPlan::Mode::kPrefix) << c.twin;
    for (const std::string text : {"x yz", "a bc  bc ab", "ab",
                                   "x  yz\xC3\xA9"
                                   "ab"}) {
      EXPECT_EQ(engine_matches(*r, text, nullptr), reference_matches(*r, text)) << c.pattern;
    }
  }
}

TEST(Regex, NamedGroupIndex) {
  auto r = re(R"((?P<k>a)(b)(?P<v>c))");
  EXPECT_EQ(r->group_index("k"), 1);
  EXPECT_EQ(r->group_index("v"), 3);
  EXPECT_EQ(r->group_index("x"), -1);
  EXPECT_EQ(r->group_count(), 3);
}

}  // namespace
}  // namespace hg::engine
