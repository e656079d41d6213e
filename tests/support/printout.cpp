/*
 * Turns printer output into text that tests can compare, by splitting, overstriking and counting.
 */
#include "support/printout.h"

namespace fm::test {

std::vector<std::string> PrintedLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) break;
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  lines.push_back(bytes.substr(start));
  return lines;
}

// For "ab\b_" the head returns to column 1 and the result is "a_"; a backspace at column 0 has no
// effect.
std::string Visible(const std::string& line) {
  std::string paper;
  std::size_t head = 0;
  for (char c : line) {
    if (c == '\b') {
      if (head > 0) --head;
      continue;
    }
    if (head < paper.size())
      paper[head] = c;
    else
      paper.push_back(c);
    ++head;
  }
  return paper;
}

// The search resumes past each match, so "aaaa" holds "aa" twice; `what` must not be empty.
int CountOf(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + what.size()))
    ++count;
  return count;
}

}  // namespace fm::test
