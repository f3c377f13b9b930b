/*
 * Tests how a dropped file is found and served: first_local_file takes the first address of a file
 * on this machine from a dropped address list and decodes it to a path, and DroppedFileStore keeps
 * the latest dropped file under a fresh address that the page can fetch once.
 */
#include "platform/file_drops.hpp"

#include <gtest/gtest.h>

namespace hg::platform {
namespace {

TEST(FileDrops, FirstLocalFileOfAnAddressList) {
  struct Case {
    const char* name;
    std::vector<std::string> uris;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"one file", {"file:///tmp/a.txt"}, "/tmp/a.txt"},
      {"escaped characters", {"file:///tmp/a%20b%C3%A9.txt"}, "/tmp/a b\xC3\xA9.txt"},
      {"the first of several", {"file:///tmp/1", "file:///tmp/2"}, "/tmp/1"},
      {"comments and other schemes skipped",
       {"# dragged from a browser", "", "https://example.org/a.txt", "file:///tmp/b"},
       "/tmp/b"},
      {"localhost is this machine", {"file://localhost/tmp/c"}, "/tmp/c"},
      {"another machine's file", {"file://server/tmp/d"}, std::nullopt},
      {"no file at all", {"https://example.org/"}, std::nullopt},
      {"empty list", {}, std::nullopt},
  };
  // Comment lines, blank lines and other schemes are passed over, and a file address naming
  // another host gives no path.
  for (const auto& c : cases) EXPECT_EQ(first_local_file(c.uris), c.path) << c.name;
}

TEST(FileDrops, StoreHandsAFileOutOnceUnderItsOwnAddress) {
  DroppedFileStore store;
  const std::string first = store.put({"one", "text/plain"});
  const std::string second = store.put({"two", "text/plain"});
  EXPECT_NE(first, second);
  EXPECT_TRUE(DroppedFileStore::is_drop_path(second));
  EXPECT_FALSE(DroppedFileStore::is_drop_path("/index.html"));
  // The second put dropped the first file, so only the newest address still answers.
  EXPECT_FALSE(store.take(first)) << "a newer drop replaces the older one";
  EXPECT_FALSE(store.take("/index.html"));
  auto file = store.take(second);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->bytes, "two");
  EXPECT_EQ(file->mime, "text/plain");
  EXPECT_FALSE(store.take(second)) << "fetched once only";
}

}  // namespace
}  // namespace hg::platform
