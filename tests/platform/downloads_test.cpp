/*
 * Tests the download helpers. download_file_name turns a suggested name into one safe file name,
 * numbered_file_name adds a counter to a name already taken, and move_into_place moves a finished
 * partial file onto its destination, replacing an existing file only when asked. Every produced
 * name is also checked against the kLongestFileName byte limit.
 */
#include "platform/downloads.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <tuple>

#include "support/test_dir.hpp"

namespace hg::platform {
namespace {

namespace fs = std::filesystem;

// A name of `n` bytes: `fill` repeated, then `tail`.
std::string sized(std::size_t n, const std::string& fill, const std::string& tail) {
  std::string s;
  while (s.size() + fill.size() + tail.size() <= n) s += fill;
  return s + tail;
}

TEST(Downloads, FileNamesAreMadeSafe) {
  const std::string e_acute = "\xc3\xa9";
  const std::pair<std::string, std::string> cases[] = {
      {"redacted.txt", "redacted.txt"},
      {"stream-redacted.txt", "stream-redacted.txt"},
      // Never a way out of the folder.
      {"../../escape.txt", "_._.._escape.txt"},
      {"a/b\\c.txt", "a_b_c.txt"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"dir/", "dir_"},
      // Control characters, a line feed among them.
      {"line\nfeed.txt", "line_feed.txt"},
      {std::string("nul\0tab\tdel\x7f.txt", 16), "nul_tab_del_.txt"},
      // A leading dot would hide the file.
      {".hidden", "_hidden"},
      {".bashrc.txt", "_bashrc.txt"},
      // Long names: 255 bytes fit as they are; longer ones are cut before the extension,
      // never inside a character.
      {sized(255, "a", ".txt"), sized(255, "a", ".txt")},
      {sized(256, "a", ".txt"), sized(255, "a", ".txt")},
      {sized(400, e_acute, ".txt"), sized(254, e_acute, ".txt")},
      {sized(300, "a", ".averyveryverylongextension"), std::string(255, 'a')},
      {sized(300, "a", ""), std::string(255, 'a')},
  };
  // The 400-byte é name becomes the 254-byte one because a 255th byte would split a character; an
  // extension too long to keep is dropped and the stem is cut to 255 bytes.
  for (const auto& [suggested, name] : cases) {
    const std::string got = download_file_name(suggested);
    EXPECT_EQ(got, name) << suggested;
    EXPECT_LE(got.size(), kLongestFileName) << suggested;
  }
}

TEST(Downloads, NumberedNamesGoBeforeTheExtensionAndStayValid) {
  // The counter goes before the extension and the stem is shortened to make room: 251 a's plus
  // .txt with the 8-byte ' (1).txt' keeps 247 a's, for 255 bytes, and n = 0 leaves the name
  // unchanged.
  const std::tuple<std::string, unsigned, std::string> cases[] = {
      {"redacted.txt", 0, "redacted.txt"},
      {"redacted.txt", 1, "redacted (1).txt"},
      {"redacted.txt", 12, "redacted (12).txt"},
      {"README", 2, "README (2)"},
      {"_hidden", 1, "_hidden (1)"},
      {sized(255, "a", ".txt"), 1, std::string(247, 'a') + " (1).txt"},
  };
  for (const auto& [name, n, numbered] : cases) EXPECT_EQ(numbered_file_name(name, n), numbered);
}

class MoveIntoPlace : public testing_support::TestDir {
 protected:
  MoveIntoPlace() : TestDir("hg-downloads") {}
  // The temporary stream replaces any earlier content and closes at the end of the statement.
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  static std::string read(const fs::path& p) {
    std::ostringstream out;
    out << std::ifstream(p).rdbuf();
    return out.str();
  }
};

TEST_F(MoveIntoPlace, ReplacesAnExistingFileOnlyWhenAllowed) {
  struct Case {
    const char* name;
    bool existing;
    bool replace;
    bool ok;
    const char* result;  // the destination's content afterwards
  };
  const Case cases[] = {
      {"new file", false, false, true, "new"},
      {"new file, replace allowed", false, true, true, "new"},
      {"existing file kept", true, false, false, "old"},
      {"existing file replaced after confirmation", true, true, true, "new"},
  };
  for (const auto& c : cases) {
    const fs::path from = dir / ".out.txt.part", to = dir / "out.txt";
    // Each case starts without a destination; write then adds one only for the cases that need an
    // existing file.
    fs::remove(to);
    write(from, "new");
    if (c.existing) write(to, "old");
    const Status moved = move_into_place(from, to, c.replace);
    EXPECT_EQ(moved.ok(), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(moved.error(), "File exists") << c.name;
    }
    EXPECT_EQ(read(to), c.result) << c.name;
    EXPECT_EQ(fs::exists(from), !c.ok) << c.name;  // a refused move leaves the written file
    fs::remove(from);
  }
}

}  // namespace
}  // namespace hg::platform
