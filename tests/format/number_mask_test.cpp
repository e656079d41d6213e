#include "format/number_mask.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "format/printf_number_mask.h"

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
      {-0.5, "######", "    -1"},
      {-5, "######", "    -5"},
      {123456, "######", "123456"},
      {-12345, "######", "-12345"},
      {-123456, "######", "%-123456"},  // the sign takes a position
      {5000000, "######", "%5000000"},
      {999999.5, "######", "%1000000"},  // the carry makes a seventh digit
      {100, "########.##", "     100.00"},
      {0.004, "########.##", "       0.00"},
      {-1234.567, "########.##", "   -1234.57"},
      {12345678.9, "###########", "   12345679"},
      {0.25, ".##", ".25"},  // no free position: no 0 before the point
      {-0.5, "#.#", "-.5"},
      // The value is what is negative, not its rounded digits: a discount
      // of 0.3 % in the C.I. list reads -0, a surcharge of 0.3 % reads 0.
      {-0.3, "######", "    -0"},
      {0.3, "######", "     0"},
      {-0.4, "######", "    -0"},
      {-0.49999999999999994, "######", "    -0"},  // the double next to -0.5
      {-0.3, "###", " -0"},
      {-0.04, "###.#", " -0.0"},
      {-0.004, "########.##", "      -0.00"},
      {-1e-300, "###.#", " -0.0"},
      {-0.04, "#.#", "-.0"},     // no free position: no 0 before the point
      {-0.0, "###.#", "  0.0"},  // minus zero is not negative
      // Past a 64-bit integer every digit of the double, and the point where
      // the mask puts it.
      {1e23, "######", "%99999999999999991611392"},
      {-1e23, "###########", "%-99999999999999991611392"},
      {18446744073709551616.0, "###########", "%18446744073709551616"},
      {1e62, "########.##", "%100000000000000003502199685943161173046080317798311825604870144.00"},
      {1e300, "######",
       "%100000000000000005250476025520442024870446858110815915491585411551180245798890819578637137"
       "5080447864043704443832883878176942523235360430575644792184786706982848387200926575803737830"
       "2337947880900593689532349707999450811190389676408800746527427801424945792587888200568428381"
       "15669472196386865459400540160"},
      {-1e300, "#.#",
       "%-"
       "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375"
       "0804478640437044438328838781769425232353604305756447921847867069828483872009265758037378302"
       "3379478809005936895323497079994508111903896764088007465274278014249457925878882005684283811"
       "5669472196386865459400540160.0"},
      // Many decimals: the double's own expansion, its last half away from
      // zero (2^-31 has 31 decimals and ends in 5).
      {0.1, "#.##############################", "0.100000000000000005551115123126"},
      {std::ldexp(1.0, -31), "#.##############################",
       "0.000000000465661287307739257813"},
      {std::numeric_limits<double>::quiet_NaN(), "######", "%NaN"},
      {-std::numeric_limits<double>::infinity(), "###.#", "%-Inf"},
      {std::numeric_limits<double>::infinity(), "###.#", "%Inf"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatMask(c.value, c.mask), c.text) << c.value << " with " << c.mask;
}

// Differential checks against the printf formatting the masks used before:
// the same text for every value and mask, byte for byte.

// A text as a failure message shows it: a long one by its ends and length.
std::string Shown(const std::string& text) {
  if (text.size() <= 70) return '"' + text + '"';
  return '"' + text.substr(0, 30) + "..." + text.substr(text.size() - 30) + "\" (" +
         std::to_string(text.size()) + " characters)";
}

// Counts the values whose text differs and reports the first few.
class Differences {
 public:
  void Check(double value, const std::string& mask) {
    std::string expected = test::PrintfFormatMask(value, mask);
    std::string actual = FormatMask(value, mask);
    if (actual == expected) return;
    if (++count_ <= 10)
      ADD_FAILURE() << std::hexfloat << value << std::defaultfloat << " (" << value << ") with "
                    << Shown(mask) << ": " << Shown(actual) << " instead of " << Shown(expected);
  }
  int count() const { return count_; }

 private:
  int count_ = 0;
};

std::string Mask(int integerPositions, int decimals) {
  std::string mask(static_cast<std::size_t>(integerPositions), '#');
  if (decimals > 0) mask += "." + std::string(static_cast<std::size_t>(decimals), '#');
  return mask;
}

// The values where rounding, carries, the sign and the digit writing can
// go wrong, with their neighbouring doubles and their negatives.
std::vector<double> HardValues() {
  std::vector<double> bases = {0.5,  1.5,   2.5,    3.5,   0.05,  0.15,   0.25,    0.35,
                               0.45, 0.005, 0.015,  0.125, 1.005, 2.675,  0.3,     0.04,
                               9.95, 9.995, 9.9995, 1e23,  1e300, 1e-300, 1.0 / 3, 2.0 / 3};
  for (int p = 0; p <= 22; ++p) {
    double power = std::pow(10.0, p);
    for (double offset : {0.0, -0.5, 0.5, -1.0})
      bases.push_back(power + offset);  // 9.5 -> 10, the largest of each width
    for (int d = 1; d <= 4; ++d) {
      double unit = std::pow(10.0, -d);
      bases.push_back(power - unit / 2);  // 99.95 with one decimal
      bases.push_back(power - unit);      // the largest with d decimals
    }
  }
  for (int d = 0; d <= 20; ++d) {
    // Where the scaled value meets 2^63 and 2^64, for d decimals.
    bases.push_back(std::ldexp(1.0, 63) / std::pow(10.0, d));
    bases.push_back(std::ldexp(1.0, 64) / std::pow(10.0, d));
    bases.push_back(std::ldexp(1.0, 64) / std::pow(10.0, d) - 0.5);
  }
  for (double extreme : {DBL_MIN, DBL_TRUE_MIN, 3 * DBL_TRUE_MIN, DBL_MIN - DBL_TRUE_MIN, DBL_MAX,
                         std::ldexp(1.0, 53) + 2, std::ldexp(1.0, 1023)})
    bases.push_back(extreme);

  std::vector<double> values = {0.0,
                                -0.0,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(),
                                -std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::signaling_NaN()};
  for (double base : bases)
    for (double v : {base, std::nextafter(base, 0.0), std::nextafter(base, INFINITY)})
      for (double signedValue : {v, -v}) values.push_back(signedValue);
  return values;
}

TEST(NumberMaskTest, SameTextAsThePrintfFormattingForHardValuesAndMasks) {
  std::vector<std::string> masks = {
      "######",    "####",      "###.#",     "########.##", "###########", "###",
      "#.#",       ".##",       "",          "#",           ".",           "###.",
      "##.#.#",    "#,###.##",  "  ##.#",    "#.####",      "#.#####",     Mask(18, 0),
      Mask(19, 0), Mask(20, 0), Mask(64, 0), Mask(3, 10),   Mask(1, 18),   Mask(1, 19),
      Mask(2, 27), Mask(0, 31), Mask(1, 32), Mask(5, 40),   Mask(2, 300)};
  Differences differences;
  for (const std::string& mask : masks)
    for (double value : HardValues()) differences.Check(value, mask);

  // So many decimals that 10^decimals, or the value scaled by it, passes the
  // long double range (infinite, or NaN for 0): a few values are enough.
  for (int decimals : {4600, 4932, 4933, 5000})
    for (double value : {0.0, -0.0, 1.0, -2.5, 1e-300, DBL_TRUE_MIN, -DBL_TRUE_MIN, DBL_MAX})
      differences.Check(value, Mask(3, decimals));
  EXPECT_EQ(differences.count(), 0);
}

TEST(NumberMaskTest, SameTextAsThePrintfFormattingForRandomValuesAndMasks) {
  const std::vector<std::string> reportMasks = {"######",      "####",        "###.#",
                                                "########.##", "###########", "###"};
  std::mt19937_64 rng(1998);
  auto below = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  Differences differences;
  for (int i = 0; i < 50000; ++i) {
    std::string mask;
    int decimals = 0;
    if (below(2) == 0) {
      mask = reportMasks[static_cast<std::size_t>(below(6))];
      decimals = mask.find('.') == std::string::npos
                     ? 0
                     : static_cast<int>(mask.size() - mask.find('.') - 1);
    } else {
      decimals = below(8) == 0 ? below(30) : below(5);
      mask = Mask(below(14), decimals);
      if (below(10) == 0)
        mask.insert(static_cast<std::size_t>(below(static_cast<int>(mask.size()) + 1)), ",");
    }

    double value = 0;
    switch (below(4)) {
      case 0:  // any bit pattern: NaNs, infinities, denormals, every exponent
        value = std::bit_cast<double>(rng());
        break;
      case 1: {  // a half of the mask's last place, or one of its neighbours
        double whole = static_cast<double>(rng() % 10000000000000ULL >> below(40));
        value = (whole + 0.5) / std::pow(10.0, decimals);
        for (int step = below(5) - 2; step != 0; step += step < 0 ? 1 : -1)
          value = std::nextafter(value, step < 0 ? 0.0 : INFINITY);
        break;
      }
      case 2:  // spread over the magnitudes of amounts and beyond
        value = std::pow(10.0, std::uniform_real_distribution<double>(-8, 25)(rng));
        break;
      default:  // amounts in cents
        value = static_cast<double>(rng() % 100000000) / 100;
        break;
    }
    if (below(2) == 0) value = -value;
    differences.Check(value, mask);
  }
  EXPECT_EQ(differences.count(), 0);
}

}  // namespace
}  // namespace fm
