#include "reports/report_frame.h"

#include <cfenv>
#include <cmath>
#include <cstdint>

#include "platform/dos_error.h"
#include "reports/printer_output.h"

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
  run.PageNumber += 1;
  run.PageLine = 0;
  std::string name = run.ShopName;
  name.resize(30, ' ');
  PrintText(run, "  " + name);
  MoveToColumn(run, 46 - static_cast<int>(run.ReportTitle.size()) / 2);
  PrintText(run, run.ReportTitle);
  MoveToColumn(run, 61);
  PrintText(run, run.CurrentDate + "   Pag." + " " + std::to_string(run.PageNumber) + " ");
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

std::string FormatAmount(const Run& run, double value, int period) {
  if (period > 2) value /= 1000;
  if (run.AmountDivisor == 0) throw DosError(kDivisionByZero, "amount divisor is 0");
  double quotient = value / run.AmountDivisor;
  // Halves go to the even neighbour, the rounding of the default mode.
  double rounded = std::nearbyint(quotient);
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
    throw DosError(dos::kOverflow, "amount outside 32 bits");
  auto n = static_cast<std::int32_t>(rounded);
  if (n == 0) return std::string(10, ' ') + "0";
  std::string text = std::to_string(n < 0 ? -static_cast<std::int64_t>(n) : n);
  if (text.size() > 3) text.insert(text.size() - 3, ".");
  std::size_t p = text.find('.');
  if (p != std::string::npos && p + 1 > 4) text.insert(p - 3, ".");
  if (n < 0) text.insert(0, "-");
  if (text.size() < 11) text.insert(0, 11 - text.size(), ' ');
  return text;
}

}  // namespace fm
