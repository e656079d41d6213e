/*
 * Checks that the second of three blank-separated integers becomes MenuStarted.
 */
#include <gtest/gtest.h>

#include "platform/shared_ints.h"

TEST(SharedInts, ParsesThreeIntegers) {
  auto v = fm::ParseSharedInts("0 1 0");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->MenuStarted, 1);
}
