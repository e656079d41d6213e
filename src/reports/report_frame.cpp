/*
 * Frames printed pages with a header and a footer, and turns values into fixed-width amount text.
 * The header counts the page and restarts its line count in run.page, so ReportTitle and
 * PageNumber must be set before the first header. Amount text is built inside Guard, which takes
 * up the errors AmountText throws.
 */
#include "reports/report_frame.h"

#include <cmath>
#include <cstdint>

#include "errors/error_trap.h"
#include "platform/dos_error.h"
#include "reports/printer_output.h"
#include "run.h"

namespace fm {

namespace {
constexpr int kDivisionByZero = 11;
const std::string kHyphens(80, '-');
}  // namespace

int PeriodColumn(int period) {
  return period == 1 ? 19 : period == 2 ? 40 : 61;
}

void PrintPageHeader(Run& run) {
  PrintText(run, kHyphens);
  LineEnd(run);
  run.page.PageNumber += 1;
  run.page.PageLine = 0;
  std::string name = run.params.ShopName;
  name.resize(30, ' ');
  PrintText(run, "  " + name);
  // Half the title's length is taken off 46: a title of 19 characters starts at column 37 and ends
  // at 55, clear of the date at 61.
  MoveToColumn(run, 46 - static_cast<int>(run.page.ReportTitle.size()) / 2);
  PrintText(run, run.page.ReportTitle);
  MoveToColumn(run, 61);
  PrintText(run,
            run.params.CurrentDate + "   Pag." + " " + std::to_string(run.page.PageNumber) + " ");
  LineEnd(run);
  PrintText(run, kHyphens);
  LineEnd(run);
}

void PrintPageFooter(Run& run) {
  LineEnd(run);
  PrintText(run, kHyphens);
  LineEnd(run);
  MoveToColumn(run, 36);
  PrintText(run, "tecnovale");
  LineEnd(run);
  FormFeed(run);
}

void PrintPeriodRule(Run& run) {
  for (int period = 1; period <= 3; ++period) {
    MoveToColumn(run, PeriodColumn(period));
    PrintText(run, std::string(11, '-'));
  }
  LineEnd(run);
}

namespace {

std::string AmountText(int divisor, double value, int period) {
  if (period > 2) value /= 1000;
  if (divisor == 0) throw DosError(kDivisionByZero, "amount divisor is 0");
  // Halves go to the even neighbour: round-to-nearest, whatever mode is set.
  double quotient = value / divisor;
  double rounded = std::round(quotient);
  if (std::fabs(quotient - std::trunc(quotient)) == 0.5) rounded = 2 * std::round(quotient / 2);
  // The test is negated so that NaN, which fails both comparisons, is refused too, before the cast
  // to an integer.
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
    throw DosError(dos::kOverflow, "amount outside 32 bits");
  auto n = static_cast<std::int64_t>(rounded);
  if (n == 0) return std::string(10, ' ') + "0";
  std::string text = std::to_string(n < 0 ? -n : n);
  // 1234567 becomes "1234.567" here and "1.234.567" below; the sign goes in afterwards, so it is
  // not counted as a digit.
  if (text.size() > 3) text.insert(text.size() - 3, ".");
  // At most one more separator, three digits before the first one.
  std::size_t first = text.find('.');
  if (first != std::string::npos && first > 3) text.insert(first - 3, ".");
  if (n < 0) text.insert(0, "-");
  if (text.size() < 11) text.insert(0, 11 - text.size(), ' ');
  return text;
}

}  // namespace

std::string FormatAmount(Run& run, double value, int period) {
  std::string text;
  Guard(run, [&] { text = AmountText(run.params.AmountDivisor, value, period); });
  return text;
}

}  // namespace fm
