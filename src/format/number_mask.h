// Print masks for numbers, as the reports and the progress display use them:
// each "#" is a digit position and "." the decimal point ("######", "###.#",
// "########.##"). The value is rounded to the mask's decimals and right-
// aligned; a negative value has "-" just before its first digit, also when
// it rounds to 0 (-0.04 in "###.#" is " -0.0"); a value that does not fit is
// printed in full, every decimal digit of the double, behind a "%" mark,
// wider than the mask. NaN and infinities print as "%NaN", "%Inf" and
// "%-Inf".
#pragma once

#include <string>
#include <string_view>

namespace fm {

std::string FormatMask(double value, std::string_view mask);

}  // namespace fm
