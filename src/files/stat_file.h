// FMESTAT.ARQ: the month and year totals of the fourteen statistics items,
// one 16-byte record each (MonthTotal double at 0, YearTotal double at 8),
// record k holding item k. The closing loads them into StatTotals, adds the
// day, and writes records 1 to 14 back in the daily maintenance.
#pragma once

#include <array>

namespace fm {

struct Run;

// The statistics table in memory: items 0..14 by period 0..3 (1 day, 2 month,
// 3 year); row and column 0 unused. Loaded from FMESTAT.ARQ, filled with the
// day by the movement pass, rolled and cleared by the reports and the
// month-end maintenance, stored by the daily maintenance.
struct Statistics {
  std::array<std::array<double, 4>, 15> StatTotals{};
};

inline constexpr const char* kStatisticsFileName = "FMESTAT.ARQ";
inline constexpr int kStatRecordLength = 16;
inline constexpr int kStatItems = 14;

// Opens FMESTAT.ARQ shared in slot 14 (created empty when missing).
void OpenStatistics(Run& run);
// OpenStatistics, then StatTotals := 0 with the stored month and year totals
// of items 1 to 14; a record beyond the end of the file reads as zeros. The
// file stays open.
void LoadStatistics(Run& run);
void AddToDay(Statistics& stats, int item, double value);
// Adds the day column into the month and year columns.
void RollDayIntoTotals(Statistics& stats);
// Under a whole-file lock, writes records 1 to 14 from the month and year
// columns; then unlocks and closes the file.
void StoreStatistics(Run& run);

}  // namespace fm
