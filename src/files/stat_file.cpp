/*
 * Keeps the statistics totals in memory between a load and a store of their file. LoadStatistics
 * fills the month and year columns, AddToDay gathers the day, RollDayIntoTotals adds it to both,
 * and StoreStatistics writes them back. The day column is never written, so it must be rolled
 * before storing to count. StoreStatistics uses the slot that loading left open.
 */
#include "files/stat_file.h"

#include <array>

#include "files/byte_codec.h"
#include "files/slots.h"
#include "run.h"

namespace fm {

void OpenStatistics(Run& run) {
  OpenSlot(run, slot::kStatistics, kStatisticsFileName, kStatRecordLength);
}

void LoadStatistics(Run& run) {
  OpenStatistics(run);
  // Clears the day column too, and leaves zero totals when the file is empty.
  for (auto& row : run.stats.StatTotals) row.fill(0);
  if (SlotRecordCount(run, slot::kStatistics) == 0) {
    NoteEmptyFile(run, slot::kStatistics, event::EmptyFileMeans::TotalsFromZero);
    return;
  }
  std::array<std::uint8_t, kStatRecordLength> record{};
  for (int k = 1; k <= kStatItems; ++k) {
    ReadRecord(run, slot::kStatistics, k, record);
    run.stats.StatTotals[k][2] = codec::GetF64(record, 0);
    run.stats.StatTotals[k][3] = codec::GetF64(record, 8);
  }
}

void AddToDay(Statistics& stats, int item, double value) {
  stats.StatTotals[item][1] += value;
}

void RollDayIntoTotals(Statistics& stats) {
  for (int item = 1; item <= kStatItems; ++item) {
    // Column 1 keeps its value, so a second call would add the same day again.
    stats.StatTotals[item][2] += stats.StatTotals[item][1];
    stats.StatTotals[item][3] += stats.StatTotals[item][1];
  }
}

void StoreStatistics(Run& run) {
  LockFile(run, slot::kStatistics);
  std::array<std::uint8_t, kStatRecordLength> record{};
  for (int k = 1; k <= kStatItems; ++k) {
    codec::PutF64(record, 0, run.stats.StatTotals[k][2]);
    codec::PutF64(record, 8, run.stats.StatTotals[k][3]);
    WriteRecord(run, slot::kStatistics, k, record);
  }
  UnlockFile(run, slot::kStatistics);
  CloseSlot(run, slot::kStatistics);
}

}  // namespace fm
