#include "format/number_mask.h"

#include <gtest/gtest.h>

namespace fm {
namespace {

TEST(NumberMaskTest, RoundsAlignsSignsAndMarksOverflow) {
  struct Case {
    double value;
    const char* mask;
    const char* text;
  } cases[] = {
      {0.5, "###.#", "  0.5"},  // a free position shows the 0
      {-0.5, "###.#", " -0.5"},
      {-5, "###.#", " -5.0"},
      {1234.56, "###.#", "%1234.6"},  // printed in full behind the mark
      {999.96, "###.#", "%1000.0"},   // rounding itself can overflow
      {999.94, "###.#", "999.9"},
      {-99.96, "###.#", "%-100.0"},
      {-99.94, "###.#", "-99.9"},
      {0, "######", "     0"},
      {0.4, "######", "     0"},
      {2.5, "######", "     3"},  // halves away from zero
      {-2.5, "######", "    -3"},
      {-5, "######", "    -5"},
      {123456, "######", "123456"},
      {-12345, "######", "-12345"},
      {-123456, "######", "%-123456"},  // the sign takes a position
      {5000000, "######", "%5000000"},
      {100, "########.##", "     100.00"},
      {0.004, "########.##", "       0.00"},
      {-1234.567, "########.##", "   -1234.57"},
      {12345678.9, "###########", "   12345679"},
      {0.25, ".##", ".25"},  // no free position: no 0 before the point
      {-0.5, "#.#", "-.5"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatMask(c.value, c.mask), c.text) << c.value << " with " << c.mask;
}

}  // namespace
}  // namespace fm
