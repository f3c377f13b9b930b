#include "base/saturating.hpp"

#include <gtest/gtest.h>

namespace hg {
namespace {

TEST(AddSaturating, StopsAtTheTopInsteadOfWrapping) {
  EXPECT_EQ(add_saturating(0, 2), 2u);
  EXPECT_EQ(add_saturating(4294967294u, 1), 4294967295u);
  EXPECT_EQ(add_saturating(4294967295u, 1), 4294967295u);
  // An addend beyond 32 bits, whose low half alone would look small.
  EXPECT_EQ(add_saturating(10, 0x100000001ull), 4294967295u);
  EXPECT_EQ(add_saturating(10, 0xFFFFFFFFFull), 4294967295u);
}

}  // namespace
}  // namespace hg
