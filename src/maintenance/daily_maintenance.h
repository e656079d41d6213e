// The daily file maintenance of every closing: the statistics are stored,
// and the day's credit entries of the walk-in customers and of every live
// agreement are merged into their entry files, which lose their closed
// entries on the way. Each entry file is rebuilt under its own name; its
// previous version stays as ".ANT" until the end of the closing.
#pragma once

#include <cstdint>
#include <vector>

namespace fm {

struct Run;

// One row of the sort table: the decoded account code of a movement and its
// record number in the movement file.
struct KeyRow {
  double key = 0;
  std::int32_t record = 0;
};

// The merge's sort table (rows 1..n) and the open amounts it wrote.
struct DailyMaintenanceState {
  std::vector<KeyRow> KeyTable;
  double ReceivablesTotal = 0;
  double AgreementsTotal = 0;
};

// Runs the whole maintenance. FMESTAT.ARQ (slot 14) and FMPROD.ARQ (slot 2)
// are open on entry and closed afterwards; ReceivablesTotal and
// AgreementsTotal receive the open amounts written (and the live agreements'
// balances); FMCONV.ARQ stays open in slot 6, each day's movement file it
// merged is in the movement hold (files/movement_hold) with what the merge
// read of it, and every other file of the maintenance is closed. A failure
// goes to the error trap; renaming onto an ".ANT" that already exists (error
// 58) ends the run. With threads in the request pool (run.requests) the
// agreements' files are opened ahead of their merges and closed behind them,
// several agreements at once (merge_files.h): it leaves the same files and
// totals, and each failure reaches the trap on the run's thread as the
// maintenance takes up that agreement's opening or closing.
void DailyMaintenance(Run& run);

// Sorts rows 1 to n of the table ascending by key; rows with equal keys keep
// their order, as the exchange sort of the suite's other programs leaves them.
void SortKeyTable(std::vector<KeyRow>& KeyTable, std::int64_t n);

}  // namespace fm
