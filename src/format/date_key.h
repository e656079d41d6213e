// Date keys: a dd/mm/yy date as one text that orders dates in time. The
// century digit comes first, "1" before a two-digit year below 50 and "0"
// otherwise, so that 00-49 are 2000-2049 and 50-99 are 1950-1999; then the
// two-digit year, the month and the day ("1030215" for 15/02/03).
#pragma once

#include <string>
#include <string_view>

namespace fm {

// The key of a dd/mm/yy date; "" when the text is not eight characters of
// that form with digits where the digits go.
std::string DateKey(std::string_view date);

// The dd/mm/yy date of a seven-digit key; "" when the text is not one.
std::string DateOfKey(std::string_view key);

}  // namespace fm
