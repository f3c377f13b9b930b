/*
 * Checks is_textless_page_write on clipboard target lists: an offer holding the page's private
 * data target with no text or image target counts as an empty text, while an offer with text or an
 * image, or one without the page's target, does not.
 */
#include "platform/clipboard.hpp"

#include <gtest/gtest.h>

namespace hg::platform {
namespace {

TEST(Clipboard, OnlyAnOfferWithNothingButThePagesPrivateDataCountsAsAnEmptyText) {
  const std::string page = "org.webkitgtk.WebKit.custom-pasteboard-data";
  struct Case {
    const char* name;
    std::vector<std::string> targets;
    bool textless;
  };
  const Case cases[] = {
      {"empty text written by the page",
       {"TIMESTAMP", "TARGETS", "MULTIPLE", "SAVE_TARGETS", page},
       true},
      {"text written by the page",
       {"TARGETS", "UTF8_STRING", "STRING", "text/plain;charset=utf-8", "text/plain", page},
       false},
      {"image copied from the page", {"TARGETS", "image/png", page}, false},
      {"another program's text", {"TARGETS", "UTF8_STRING"}, false},
      {"nothing at all", {"TARGETS", "TIMESTAMP"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_textless_page_write(c.targets), c.textless) << c.name;
}

}  // namespace
}  // namespace hg::platform
