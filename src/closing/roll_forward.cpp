#include "closing/roll_forward.h"

#include <array>

#include "errors/error_trap.h"
#include "files/finparam_files.h"
#include "files/param_file.h"
#include "files/slots.h"
#include "format/date_rules.h"
#include "hand_off.h"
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
// open waits until no other PC's cash drawer program holds it.
void DeleteCashDrawerFile(Run& run) {
  OpenSlot(run, slot::kParam, kCashDrawerFileName, 1, ShareMode::Exclusive);
  CloseSlot(run, slot::kParam);
  DeleteFile(run, kCashDrawerFileName);
}

}  // namespace

void RollForward(Run& run) {
  // The financial side's figures go first: stopped after them the closing
  // can be made again from the safety archive, while a day moved on without
  // them would have lost them for good.
  RecordDayFigures(run);
  if (MonthChanges(run.params.CurrentDate, run.dates.NextDate)) RecordMonthFigures(run);
  MakeDurable(run);
  // From here on the parameter file names the next business day.
  run.params.paramRecord.MovementDate = run.dates.NextDate;
  StoreParameters(run);
  CloseAllSlots(run);
  MakeDurable(run);
  DeleteMatching(run, "*.AMV");
  DeleteMatching(run, "*.ANT");
  DeleteCashDrawerFile(run);
  // A power cut after the hand-off must not bring back the previous
  // versions, the maintenance mark or the day's movements beside the new
  // date: the next closing would be blocked, and a restore would roll a
  // finished day back.
  MakeDurable(run);
  run.platform.journal.Record(
      "closed " + run.params.CurrentDate + "; the movement date is now " + run.dates.NextDate +
      "; " + SecondsText(run.platform.console.SecondsSince(run.startedAt)) + " in all");
  throw HandOff{kMenuProgram, run.shared};
}

}  // namespace fm
