// The number masks formatted through the C library's printf: the reference
// whose text the hand-written digits must match byte for byte, and the
// baseline of their benchmark. A negative value keeps its "-" when it rounds
// to 0, and a value past a 64-bit integer once scaled prints every decimal
// digit of the double (printf's exact expansion, rounded here half away from
// zero).
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace fm::test {

// |value| with `decimals` places, halves away from zero, from printf's exact
// expansion: 1100 places hold every digit of any double.
inline std::string PrintfExactDigits(double value, int decimals) {
  const int precision = decimals > 1100 ? decimals : 1100;
  const double x = std::fabs(value);
  std::string text(static_cast<std::size_t>(std::snprintf(nullptr, 0, "%.*f", precision, x)) + 1,
                   '\0');
  std::snprintf(text.data(), text.size(), "%.*f", precision, x);
  text.pop_back();
  const std::size_t point = text.find('.');
  std::string digits = text.substr(0, point) + text.substr(point + 1, decimals);
  if (text[point + 1 + decimals] >= '5') {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0)
      digits.insert(0, "1");
    else
      ++digits[i - 1];
  }
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

inline std::string PrintfFormatMask(double value, std::string_view mask) {
  std::size_t point = mask.find('.');
  int decimals = 0;
  int intPositions = 0;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] != '#') continue;
    if (point != std::string_view::npos && i > point)
      ++decimals;
    else
      ++intPositions;
  }

  if (!std::isfinite(value)) {
    return std::string("%") + (std::isnan(value) ? "NaN" : (value < 0 ? "-Inf" : "Inf"));
  }

  long double scale = std::pow(10.0L, decimals);
  long double scaled = std::floor(std::fabs(static_cast<long double>(value)) * scale + 0.5L);
  bool negative = value < 0;

  std::string digits;
  if (scaled < 18446744073709551616.0L) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.0Lf", scaled);
    digits = buffer;
  } else {
    digits = PrintfExactDigits(value, decimals);
  }
  if (static_cast<int>(digits.size()) <= decimals)
    digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
  std::string integer = digits.substr(0, digits.size() - decimals);
  std::string fraction = digits.substr(digits.size() - decimals);

  std::string sign = negative ? "-" : "";
  int needed = static_cast<int>(sign.size() + integer.size());
  bool fits = needed <= intPositions;
  if (!fits && integer == "0" && decimals > 0 && static_cast<int>(sign.size()) <= intPositions) {
    integer.clear();
    fits = true;
  }
  std::string text = sign + integer;
  if (point != std::string_view::npos) text += "." + fraction;
  if (!fits) return "%" + text;
  if (text.size() < mask.size()) text.insert(0, mask.size() - text.size(), ' ');
  return text;
}

}  // namespace fm::test
