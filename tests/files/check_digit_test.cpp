/*
 * Fixes two number conversions by known values: the code with its check digit, whose width counts
 * that digit, so 10001 at width 5 keeps only 0001 and gives 00019 as 1 does, and the 16-bit stored
 * number.
 */
#include "format/check_digit.h"

#include <gtest/gtest.h>

#include "files/stored_number.h"

namespace fm {
namespace {

TEST(CheckDigit, KnownCodes) {
  struct Case {
    std::int64_t n;
    int width;
    const char* code;
  } cases[] = {
      {1, 5, "00019"},    {1, 6, "000019"},   {2, 5, "00027"},     {3, 5, "00035"},
      {6, 5, "00060"},    {10, 5, "00108"},   {14, 5, "00141"},    {123, 5, "01236"},
      {123, 6, "001236"}, {1234, 5, "12343"}, {10001, 5, "00019"}, {10000, 5, "00001"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AppendCheckDigit(c.n, c.width), c.code) << c.n << "/" << c.width;
}

// A negative half carries on from 32500: stored -2 is 32500 + 2 = 32502.
TEST(StoredNumber, DecodesBothHalves) {
  struct Case {
    std::int16_t stored;
    double value;
  } cases[] = {{0, 0},      {1, 1},      {32500, 32500}, {32767, 32767},
               {-1, 32501}, {-2, 32502}, {-32768, 65268}};
  for (const auto& c : cases) EXPECT_EQ(DecodeStoredNumber(c.stored), c.value) << c.stored;
}

}  // namespace
}  // namespace fm
