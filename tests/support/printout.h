// Reading printer bytes back in tests: the lines of a printout and what a
// line shows once backspace overstrikes are resolved.
#pragma once

#include <string>
#include <vector>

namespace fm::test {

// The printout split at every CR LF; the last element is what follows the
// last line end (the form feed of a finished page, or "").
std::vector<std::string> PrintedLines(const std::string& bytes);

// The columns a line fills on paper: a backspace moves the head back one
// column and the next character strikes over the one there.
std::string Visible(const std::string& line);

// Count of non-overlapping occurrences of `what` in `text`.
int CountOf(const std::string& text, const std::string& what);

}  // namespace fm::test
