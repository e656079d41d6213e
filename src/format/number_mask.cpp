#include "format/number_mask.h"

#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace fm {

namespace {

struct MaskShape {
  bool hasPoint = false;
  int decimals = 0;      // "#" after the point
  int intPositions = 0;  // "#" before it (all of them without a point)
};

MaskShape ReadMask(std::string_view mask) {
  MaskShape shape;
  std::size_t point = mask.find('.');
  shape.hasPoint = point != std::string_view::npos;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] != '#') continue;
    if (shape.hasPoint && i > point)
      ++shape.decimals;
    else
      ++shape.intPositions;
  }
  return shape;
}

// 10^decimals exactly as std::pow gives it, looked up for the usual masks.
long double Scale(int decimals) {
  static const auto kPowers = [] {
    std::array<long double, 32> powers{};
    for (std::size_t d = 0; d < powers.size(); ++d)
      powers[d] = std::pow(10.0L, static_cast<int>(d));
    return powers;
  }();
  if (decimals < static_cast<int>(kPowers.size())) return kPowers[decimals];
  return std::pow(10.0L, decimals);
}

// The decimal digits of a whole number, written backwards from `end`.
char* WriteDigits(std::uint64_t n, char* end) {
  do {
    *--end = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  return end;
}

// How many decimals the exact decimal expansion of `x` (finite, not
// negative) has: a double is a whole number times a power of two, and 2^-k
// has exactly k decimals.
int ExactDecimals(double x) {
  if (x == 0) return 0;
  int exponent = 0;
  const double fraction = std::frexp(x, &exponent);
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, DBL_MANT_DIG));
  const int lowest = exponent - DBL_MANT_DIG + std::countr_zero(mantissa);
  return lowest < 0 ? -lowest : 0;
}

// The digits of |value| rounded to `decimals` places, halves away from zero,
// without the point: every digit of the double itself, however many (a
// damaged file's 1e300 has 301). std::to_chars gives the exact expansion;
// the rounding is done here, on the exact digits, so that a half is never
// rounded twice.
std::string ExactDigits(double value, int decimals) {
  const double x = std::fabs(value);
  const int exact = ExactDecimals(x);
  const int precision = exact > decimals ? exact : decimals;
  // DBL_MAX has 309 digits before the point.
  std::string text(static_cast<std::size_t>(DBL_MAX_10_EXP + 3 + precision), '\0');
  const auto written =
      std::to_chars(text.data(), text.data() + text.size(), x, std::chars_format::fixed, precision);
  text.resize(static_cast<std::size_t>(written.ptr - text.data()));

  std::string digits;
  digits.reserve(text.size());
  for (char c : text)
    if (c != '.') digits += c;
  const std::size_t kept = digits.size() - static_cast<std::size_t>(precision - decimals);
  const bool roundUp = kept < digits.size() && digits[kept] >= '5';
  digits.resize(kept);
  if (roundUp) {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0)
      digits.insert(digits.begin(), '1');
    else
      ++digits[i - 1];
  }
  const std::size_t first = digits.find_first_not_of('0');
  digits.erase(0, first == std::string::npos ? digits.size() - 1 : first);
  return digits;
}

// The mask's text from the rounded value's digits: right-aligned in the
// mask's width, or in full behind "%" when it does not fit.
std::string Layout(std::string_view digits, bool negative, const MaskShape& shape,
                   std::size_t width) {
  // Digits enough for a 0 before the point and every decimal.
  std::size_t decimals = static_cast<std::size_t>(shape.decimals);
  std::size_t zeros = digits.size() <= decimals ? decimals + 1 - digits.size() : 0;
  std::size_t integerLength = zeros + digits.size() - decimals;
  auto digit = [&](std::size_t i) { return i < zeros ? '0' : digits[i - zeros]; };

  std::size_t sign = negative ? 1 : 0;
  std::size_t positions = static_cast<std::size_t>(shape.intPositions);
  bool fits = sign + integerLength <= positions;
  std::size_t integerStart = 0;
  if (!fits && integerLength == 1 && digit(0) == '0' && decimals > 0 && sign <= positions) {
    // A value below 1 shows its 0 only where a position is free.
    integerStart = 1;
    fits = true;
  }
  std::size_t textLength =
      sign + integerLength - integerStart + (shape.hasPoint ? 1 + decimals : 0);
  std::size_t total = fits ? (textLength < width ? width : textLength) : textLength + 1;

  std::string text(total, ' ');
  char* out = text.data() + (total - textLength);
  if (!fits) text[0] = '%';
  if (negative) *out++ = '-';
  for (std::size_t i = integerStart; i < integerLength; ++i) *out++ = digit(i);
  if (shape.hasPoint) {
    *out++ = '.';
    for (std::size_t i = integerLength; i < integerLength + decimals; ++i) *out++ = digit(i);
  }
  return text;
}

}  // namespace

std::string FormatMask(double value, std::string_view mask) {
  MaskShape shape = ReadMask(mask);
  if (!std::isfinite(value)) {
    // Not a number the printer could show; mark it like an overflow.
    return std::string("%") + (std::isnan(value) ? "NaN" : (value < 0 ? "-Inf" : "Inf"));
  }

  // Rounded half away from zero, as the masks always have printed: the
  // magnitude scaled and rounded in long double, then cut to a whole number.
  long double rounded = std::fabs(static_cast<long double>(value)) * Scale(shape.decimals) + 0.5L;
  constexpr long double kTwoTo64 = 18446744073709551616.0L;
  if (rounded < kTwoTo64) {
    auto whole = static_cast<std::uint64_t>(rounded);  // the floor, as it is not negative
    char buffer[20];
    char* end = buffer + sizeof buffer;
    char* first = WriteDigits(whole, end);
    return Layout({first, end}, value < 0, shape, mask.size());
  }
  // Beyond a 64-bit integer (a damaged file's value, or a mask of more
  // decimals than a long double can scale by).
  return Layout(ExactDigits(value, shape.decimals), value < 0, shape, mask.size());
}

}  // namespace fm
