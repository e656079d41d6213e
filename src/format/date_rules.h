// The rules a next movement date must follow, and the questions it is
// confirmed with. Dates are dd/mm/yy texts and every comparison is a text
// comparison or one of the numbers read from the text; there is no calendar
// arithmetic, as in the suite's other programs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fm {

// The two-digit year with its century digit: "1" for 00-49 (2000-2049),
// "0" for 50-99 (1950-1999), so "99" is "099" and "03" is "103".
std::string ThreeDigitYear(std::string_view twoDigitYear);
// Whether `next` may follow `current`: not earlier, day 1-31 and month 1-12
// (no calendar check), the year at most one ahead, and the month number at
// most one above the current one (month numbers alone, whatever the years).
bool NextDateAcceptable(std::string_view current, std::string_view next);
// The questions an acceptable date is confirmed with, in the order asked:
// "Confirma" always, then the warnings that apply (month or year changed,
// day unchanged, more than one day ahead by the day numbers alone).
std::vector<std::string> NextDateQuestions(std::string_view current, std::string_view next);

// Whether `next` lies in another month than `current`: characters 4 and 5 of
// the two texts differ (a later year with the same month number does not
// count). Decides the monthly maintenance and the month's financial figures.
bool MonthChanges(std::string_view current, std::string_view next);

}  // namespace fm
