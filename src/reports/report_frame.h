// What the printed reports share: the page header and footer with the page
// counter, the rule under the daily report's period columns, and the amount
// text of the daily report.
#pragma once

#include <string>

namespace fm {

struct Run;

// The page being printed: its report's title, its number in the printout and
// the lines printed on it.
struct PageState {
  std::string ReportTitle;
  int PageNumber = 0;
  int PageLine = 0;
};

// Printer columns of the day (1), month (2) and year (3) values.
int PeriodColumn(int period);

// 80 hyphens, the shop name, ReportTitle centred near column 46, the date and
// "Pag." with the incremented PageNumber, 80 hyphens. PageLine := 0.
void PrintPageHeader(Run& run);
// A line end, 80 hyphens, "tecnovale" at column 36, and a form feed.
void PrintPageFooter(Run& run);
// 11 hyphens at each period column, then a line end.
void PrintPeriodRule(Run& run);

// The 11-character amount text of the daily report: the value (the year in
// thousands) divided by AmountDivisor, rounded half to even, with up to two
// "." thousands separators (wider than 11 from 1000000000 or -100000000 on).
// A divisor of 0 (error 11) or a result outside 32 bits (error 6) goes to the
// error trap, which ends the run on the fatal path.
std::string FormatAmount(Run& run, double value, int period);

}  // namespace fm
