// The next movement date: the fixed-format field in which the operator types
// the date of the next business day, checked against the day being closed
// (format/date_rules) and confirmed with its questions.
#pragma once

#include <string>

namespace fm {

struct Run;

// The date of the next business day, dd/mm/yy, as entered and confirmed.
struct NextDateState {
  std::string NextDate;
};

// Asks for the next movement date at row 11, columns 48-55, until a date is
// accepted and confirmed, and leaves it in NextDate. ESC at any key or
// question ends the run through CheckEscape (throws HandOff).
void EnterNextDate(Run& run);

}  // namespace fm
