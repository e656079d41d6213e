#include "closing/roll_forward.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "closing/movement_carry.h"
#include "errors/error_trap.h"
#include "files/finparam_files.h"
#include "files/maintenance_mark.h"
#include "files/param_file.h"
#include "files/slots.h"
#include "format/date_rules.h"
#include "hand_off.h"
#include "platform/journal_events.h"
#include "run.h"

namespace fm {

namespace {

constexpr const char* kCashDrawerFileName = "FMCAIXA.ARQ";

double Day(const Run& run, int item) {
  return run.stats.StatTotals[item][1];
}

// Makes every write of the run so far reach the disk. The roll-forward
// deletes what the maintenance would need to start again, so the files it
// rebuilt (and the day's figures for the financial side) must be on the
// disk before the date moves on, the new date before the deletions, and the
// deletions before the hand-off.
void MakeDurable(Run& run) {
  Guard(run, [&] { run.platform.files.SyncAll(); });
}

void RecordDayFigures(Run& run) {
  OpenFinParamFile(run);
  LockRecord(run, slot::kFinParam, 1);
  // Read first: the financial side keeps its own bytes in the record.
  std::array<std::uint8_t, FinParamRecord::kLength> bytes{};
  ReadRecord(run, slot::kFinParam, 1, bytes);
  FinParamRecord r = FinParamRecord::Decode(bytes);
  r.DayCashSales = Day(run, 1) - Day(run, 2);
  r.DayTermSalesWalkIn = Day(run, 3);
  r.DayTermSalesAgreement = Day(run, 4) - Day(run, 5);
  r.DayReceiptsWalkIn = Day(run, 6) - Day(run, 7);
  r.DayReceiptsAgreement = Day(run, 8) - Day(run, 9);
  r.DayAdjustments = Day(run, 2) + Day(run, 7) + Day(run, 9);
  r.DayAgreementSalesAdjustment = Day(run, 5);
  r.ClosedDate = run.params.CurrentDate;
  WriteRecord(run, slot::kFinParam, 1, r.Encode());
  UnlockRecord(run, slot::kFinParam, 1);
}

void RecordMonthFigures(Run& run) {
  OpenFinMonthFile(run);
  LockRecord(run, slot::kFinMonth, 1);
  FinMonthRecord r{run.monthly.MonthStockValue, run.daily.ReceivablesTotal,
                   run.daily.AgreementsTotal, run.params.CurrentDate};
  WriteRecord(run, slot::kFinMonth, 1, r.Encode());
  UnlockRecord(run, slot::kFinMonth, 1);
}

// Opening it first makes sure there is a file to delete, and an exclusive
// open waits until no other PC's cash drawer program holds it. Slot 27 is
// free (slot 1 still holds the parameters, to be written next).
void DeleteCashDrawerFile(Run& run) {
  OpenSlot(run, slot::kClockProgram, kCashDrawerFileName, 1, ShareMode::Exclusive);
  CloseSlot(run, slot::kClockProgram);
  DeleteFile(run, kCashDrawerFileName);
}

// Every previous version, the mark last: stopped midway, the mark is still
// there to say that this closing had moved the date on.
void DeletePreviousVersions(Run& run) {
  std::vector<std::string> names;
  Guard(run, [&] { names = run.platform.files.Find("*.ANT"); });
  if (names.empty()) FatalError(run, dos::kFileNotFound);
  std::optional<std::string> mark;
  std::erase_if(names, [&](const std::string& name) {
    if (!IsMaintenanceMark(name)) return false;
    mark = name;
    return true;
  });
  DeleteFiles(run, names);
  if (mark) DeleteFile(run, *mark);
}

}  // namespace

void RollForward(Run& run) {
  // The financial side's figures go first: stopped after them the closing
  // can be made again from the safety archive, while a day moved on without
  // them would have lost them for good.
  RecordDayFigures(run);
  if (MonthChanges(run.params.CurrentDate, run.dates.NextDate)) RecordMonthFigures(run);
  // The day's movements and its cash drawer are merged and archived: they go
  // before the date moves on, so that a stop after it never leaves a
  // movement file of the closed day, one the next day's sales could be
  // written into. What other PCs appended after the closing read a file
  // stays, as the new day's file, on the disk before the new date.
  SettleMovementFiles(run);
  DeleteCashDrawerFile(run);
  MakeDurable(run);
  // From here on the parameter file names the next business day.
  run.params.paramRecord.MovementDate = run.dates.NextDate;
  StoreParameters(run);
  CloseAllSlots(run);
  MakeDurable(run);
  DeletePreviousVersions(run);
  // A power cut after the hand-off must not bring back the previous
  // versions and the maintenance mark beside the new date: the next closing
  // would be blocked, and a restore would roll a finished day back.
  MakeDurable(run);
  event::Closed(run.platform.journal, run.params.CurrentDate, run.dates.NextDate,
                run.platform.console.SecondsSince(run.startedAt));
  throw HandOff{kMenuProgram, run.shared};
}

}  // namespace fm
