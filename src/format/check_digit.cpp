/*
 * Keeps the low width - 1 digits of n without its sign and appends a modulo 11 check digit.
 */
#include "format/check_digit.h"

#include <cstdlib>

namespace fm {

std::string AppendCheckDigit(std::int64_t n, int width) {
  std::string digits = std::to_string(std::llabs(n));
  const std::size_t keep = static_cast<std::size_t>(width - 1);
  if (digits.size() < keep) digits.insert(0, keep - digits.size(), '0');
  digits = digits.substr(digits.size() - keep);
  int sum = 0;
  int weight = width;
  for (char c : digits) sum += (c - '0') * weight--;
  // Ranges from 1 to 11; digits 0001 sum to 2, giving 9.
  int d = 11 - sum % 11;
  return digits + static_cast<char>('0' + d % 10);
}

}  // namespace fm
