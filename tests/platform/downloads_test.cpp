#include "platform/downloads.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/test_dir.hpp"

namespace hg::platform {
namespace {

namespace fs = std::filesystem;

TEST(Downloads, FileNameIsTheLastComponentOfTheSuggestion) {
  const std::pair<const char*, const char*> cases[] = {
      {"redacted.txt", "redacted.txt"},
      {"a/b/stream-redacted.txt", "stream-redacted.txt"},
      {"../../etc/passwd", "passwd"},
      {"dir/", "download"},
      {"..", "download"},
      {"", "download"},
  };
  for (const auto& [suggested, name] : cases)
    EXPECT_EQ(download_file_name(suggested), name) << suggested;
}

class MoveIntoPlace : public testing_support::TestDir {
 protected:
  MoveIntoPlace() : TestDir("hg-downloads") {}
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
