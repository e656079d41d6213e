// The number masks as they were formatted through the C library's printf,
// kept unchanged: the reference whose text the hand-written digits must
// match byte for byte, and the baseline of their benchmark.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace fm::test {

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
  bool negative = value < 0 && scaled != 0;

  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.0Lf", scaled);
  std::string digits = buffer;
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
