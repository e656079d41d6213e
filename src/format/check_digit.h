// Codes with a check digit, as the suite forms agreement codes, salesperson
// file names and printed product codes: n written with leading zeros keeping
// its last width - 1 digits, followed by one check digit (weights 5..2 or
// 6..2 from the left, d = 11 - sum mod 11, the last decimal digit of d).
// 1 gives "00019" (width 5) and "000019" (width 6); 123 gives "001236".
#pragma once

#include <cstdint>
#include <string>

namespace fm {

std::string AppendCheckDigit(std::int64_t n, int width);

}  // namespace fm
