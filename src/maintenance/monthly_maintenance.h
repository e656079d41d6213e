// The month-end maintenance, run by the closing when the next movement date
// lies in another month: salesperson and product month figures rolled over,
// the stock valued, the month (and on a year change the year) totals
// cleared, the history files rotated, and the customer and product index
// and list files rebuilt from .ANT copies without their free slots.
#pragma once

namespace fm {

struct Run;

// The stock's value at the month's end, for the month's financial figures.
struct MonthlyMaintenanceState {
  double MonthStockValue = 0;
};

// Expects NextDate, CurrentDate, StatTotals and StockValueFactor set and the
// product files open and counted. Leaves MonthStockValue for the
// roll-forward, the statistics table cleared in memory, FMPARAM.ARQ (slot 1,
// reloaded and locked), FMPROD.ARQ (2) and FMESTAT.ARQ (14) open, every
// other file it used closed, and the .ANT copies on disk until the end of
// the closing. Asks nothing; every failure goes to the error trap.
void MonthlyMaintenance(Run& run);

}  // namespace fm
