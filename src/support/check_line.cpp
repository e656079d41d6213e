/*
 * Joins a subject and its finding into one printed line, and says in words which lines fail; both
 * take the status words from the same constants, so the two texts agree.
 */
#include "support/check_line.h"

namespace fm::check {

std::string FormatLine(const CheckLine& line) {
  switch (line.finding.verdict) {
    case Verdict::kOk:
      return line.subject + ": " + kOkWord +
             (line.finding.text.empty() ? "" : " (" + line.finding.text + ")");
    case Verdict::kNotChecked:
      return line.subject + ": " + kNotCheckedWord + " (" + line.finding.text + ")";
    case Verdict::kWrong:
      break;
  }
  return line.subject + ": " + line.finding.text;
}

std::string WhatFailsTheCheck() {
  return std::string("a line that says neither \"") + kOkWord + "\" nor \"" + kNotCheckedWord +
         "\" after its subject";
}

}  // namespace fm::check
