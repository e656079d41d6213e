#include "support/check_line.h"

namespace fm::check {

std::string FormatLine(const CheckLine& line) {
  switch (line.finding.verdict) {
    case Verdict::kOk:
      return line.subject + ": ok" +
             (line.finding.text.empty() ? "" : " (" + line.finding.text + ")");
    case Verdict::kNotChecked:
      return line.subject + ": not checked (" + line.finding.text + ")";
    case Verdict::kWrong:
      break;
  }
  return line.subject + ": " + line.finding.text;
}

}  // namespace fm::check
