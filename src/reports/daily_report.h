// "MOV. DIARIO / TOTAIS": the one-page summary of the day, the month to date
// and the year to date (in thousands) of every statistics item, with the
// discounts or surcharges and each line's share of its section.
#pragma once

namespace fm {

struct Run;

// Rolls the day column of StatTotals into the month and year columns (which
// keep those totals afterwards, for the maintenance) and prints the page:
// 3 header lines, 56 body lines, 3 footer lines and a form feed. All amount
// texts are made before the first line is printed, so an AmountDivisor of 0
// or an amount outside 32 bits ends the run with nothing of the page printed.
void PrintDailyReport(Run& run);

}  // namespace fm
