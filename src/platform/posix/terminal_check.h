// What the closing's screen needs of the terminal it was started on. The
// check runs before the screen is taken and before any data file is opened,
// so that a closing that cannot be shown changes nothing and says why,
// instead of drawing nothing or waiting for keys that never come.
#pragma once

#include <string>

namespace fm::posix {

// The exit status of a closing that did not start for want of a terminal.
inline constexpr int kNoUsableTerminalStatus = 4;

// "" when `inputFd` and `outputFd` are a terminal and its type `term` (the
// value of TERM) is known, places the cursor and shows colours. Otherwise one
// line for the technician: what is missing and what to set.
std::string TerminalProblem(int inputFd, int outputFd, const char* term);

}  // namespace fm::posix
