#include "format/number_mask.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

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

// The masks have always shown no more than the first 63 digits of a value.
constexpr std::size_t kMaxDigits = 63;

// The digits of a whole long double of 2^64 or more: its mantissa as a big
// number in base 10^9, doubled up by its binary exponent. Only a value of 20
// digits or more after scaling comes here (a damaged file's 1e300), so it
// need not be quick.
std::string WholeDigits(long double whole) {
  constexpr std::uint32_t kBase = 1000000000;
  constexpr long double kChunk = 4294967296.0L;  // 2^32
  int exponent = 0;
  long double mantissa = std::frexp(whole, &exponent);
  // whole == mantissa * 2^exponent; the mantissa's bits as a whole number
  // times 2^shift, unless the whole number has fewer bits than the mantissa.
  int shift = exponent - LDBL_MANT_DIG;
  long double bits = shift >= 0 ? std::ldexp(mantissa, LDBL_MANT_DIG) : whole;
  if (shift < 0) shift = 0;

  std::vector<std::uint32_t> chunks;  // base 2^32, least significant first
  while (bits != 0) {
    long double low = std::fmod(bits, kChunk);
    chunks.push_back(static_cast<std::uint32_t>(low));
    bits = (bits - low) / kChunk;
  }
  std::vector<std::uint32_t> limbs;  // base 10^9, least significant first
  auto multiplyAdd = [&limbs](std::uint64_t factor, std::uint64_t carry) {
    for (std::uint32_t& limb : limbs) {
      std::uint64_t product = limb * factor + carry;
      limb = static_cast<std::uint32_t>(product % kBase);
      carry = product / kBase;
    }
    for (; carry != 0; carry /= kBase) limbs.push_back(static_cast<std::uint32_t>(carry % kBase));
  };
  for (auto chunk = chunks.rbegin(); chunk != chunks.rend(); ++chunk)
    multiplyAdd(std::uint64_t{1} << 32, *chunk);
  for (; shift > 0; shift -= 32) multiplyAdd(std::uint64_t{1} << (shift < 32 ? shift : 32), 0);

  std::string digits;
  char buffer[20];
  char* end = buffer + sizeof buffer;
  digits.append(WriteDigits(limbs.back(), end), end);
  for (auto limb = limbs.rbegin() + 1; limb != limbs.rend() && digits.size() < kMaxDigits; ++limb) {
    char* first = WriteDigits(*limb, end);
    digits.append(static_cast<std::size_t>(9 - (end - first)), '0').append(first, end);
  }
  if (digits.size() > kMaxDigits) digits.resize(kMaxDigits);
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
    return Layout({first, end}, value < 0 && whole != 0, shape, mask.size());
  }
  // Beyond a 64-bit integer. A mask of thousands of decimals can take the
  // scaled value past the long double range (infinite, or NaN for 0); its
  // "digits" are then the words the masks have always shown for it.
  long double whole = std::floor(rounded);
  std::string digits = std::isinf(whole)   ? "inf"
                       : std::isnan(whole) ? (std::signbit(whole) ? "-nan" : "nan")
                                           : WholeDigits(whole);
  return Layout(digits, value < 0, shape, mask.size());
}

}  // namespace fm
