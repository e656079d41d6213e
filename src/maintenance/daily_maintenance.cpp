#include "maintenance/daily_maintenance.h"

#include <algorithm>
#include <array>
#include <string>

#include "files/movement_hold.h"
#include "files/receivable_files.h"
#include "files/slots.h"
#include "files/stat_file.h"
#include "files/stored_number.h"
#include "run.h"
#include "ui/screen.h"

namespace fm {

namespace {

constexpr const char* kMaintenanceStatus = "Manutencao de arquivos. NAO INTERROMPA. Aguarde...";

template <class Record>
Record ReadEntry(Run& run, int slot, std::int64_t n) {
  std::array<std::uint8_t, Record::kLength> bytes{};
  ReadRecord(run, slot, n, bytes);
  return Record::Decode(bytes);
}

// Fills rows 1 to n of KeyTable from the movement file in its record order;
// only the key and the record number are kept, the merge reads the record
// again by number. What it reads is what the merge reads.
template <class Record>
void BuildKeyTable(Run& run, std::int64_t n, bool showProgress, MovementRead& read) {
  run.daily.KeyTable.assign(static_cast<std::size_t>(n) + 1, KeyRow{});
  std::array<std::uint8_t, Record::kLength> bytes{};
  for (std::int64_t k = 1; k <= n; ++k) {
    if (showProgress) ShowProgress(run, k, n);
    ReadRecord(run, slot::kMovement, k, bytes);
    read.Add(bytes);
    run.daily.KeyTable[k] = {DecodeStoredNumber(Record::Decode(bytes).AccountCode),
                             static_cast<std::int32_t>(k)};
  }
}

// The day's movement file of one merge: open in slot 8 and locked from its
// count to the end of its merge, with n records; none when it is missing.
struct Movements {
  std::int64_t n = 0;
  MovementRead read;
};

// Opens the day's movement file in slot 8 and locks it until its merge is
// over; builds and sorts KeyTable when it has records.
template <class Record>
Movements PrepareMovements(Run& run, const std::string& name, bool showProgress) {
  // Read again only where two agreements share a code: the first one's
  // hold would keep the lock below waiting for good.
  ForgetMovementFile(run, name);
  // An agreement without a movement file has nothing to merge: opening it
  // would only create a file for the roll-forward to delete.
  bool exists = false;
  Guard(run, [&] { exists = run.platform.files.Exists(name); });
  Movements movements;
  if (!exists) {
    NoteMovementFileNotFound(run, name);
    return movements;
  }
  OpenSlot(run, slot::kMovement, name, Record::kLength);
  // Counted under the lock: a record another PC appends before it is merged
  // like the others, instead of being deleted unmerged at the roll-forward.
  LockFile(run, slot::kMovement);
  movements.read.seenLength = SlotByteLength(run, slot::kMovement);
  movements.n = SlotRecordCount(run, slot::kMovement);
  if (movements.n > 0) {
    BuildKeyTable<Record>(run, movements.n, showProgress, movements.read);
    SortKeyTable(run.daily.KeyTable, movements.n);
  }
  return movements;
}

// The records of one merge, for the journal.
struct MergeCounts {
  std::int64_t previous = 0, movements = 0, kept = 0;
  MergeCounts& operator+=(const MergeCounts& other) {
    previous += other.previous;
    movements += other.movements;
    kept += other.kept;
    return *this;
  }
  std::string Text() const {
    return std::to_string(previous) + " previous, " + std::to_string(movements) + " of the day, " +
           std::to_string(kept) + " open kept";
  }
};

// Rebuilds base.ARQ from its previous version (moved to base.ANT) and the
// locked movement file in slot 8 with n records, keeping the open entries in
// ascending key order, previous entries before the day's at equal keys.
template <class Record>
MergeCounts MergeAccountFile(Run& run, const std::string& base, int previousSlot,
                             const Movements& movements, double& total) {
  const std::int64_t n = movements.n;
  const std::string current = base + ".ARQ";
  const std::string previous = base + ".ANT";
  // Opened exclusive (which creates it when absent) and renamed while so
  // held: a file another PC still has open would go on receiving that PC's
  // writes under its .ANT name, and they would never reach the rebuilt file.
  // The trap waits. The same open then reads it as the previous version,
  // still exclusive, as nothing else has business with it until the merge
  // is over. An open that came meanwhile waits until the new file is in
  // place, and opens that.
  OpenSlot(run, slot::kAccount, current, Record::kLength, ShareMode::Exclusive);
  RenameWhileAlone(run, slot::kAccount, current, previous);
  MoveSlot(run, slot::kAccount, previousSlot, previous);
  const std::int64_t m = SlotRecordCount(run, previousSlot);
  OpenSlot(run, slot::kAccount, current, Record::kLength);
  LetOthersIn(run, previousSlot, current);
  // Counted under the lock, as the movements are: entries another PC puts
  // into the new file before it are kept ahead of the merged ones.
  LockFile(run, slot::kAccount);
  std::int64_t w = SlotRecordCount(run, slot::kAccount);

  auto keep = [&](const Record& record) {
    if (!record.IsOpen()) return;
    ++w;
    WriteRecord(run, slot::kAccount, w, record.Encode());
    total += record.Amount;
  };
  auto movement = [&](std::int64_t row) {
    return ReadEntry<Record>(run, slot::kMovement, run.daily.KeyTable[row].record);
  };

  // Each record is read once: the side that did not advance keeps the
  // record it holds, which is the same bytes a second read would give.
  std::int64_t a = 1, b = 1;
  std::int64_t entryAt = 0, movedAt = 0;
  Record entry, moved;
  while (b <= n && a <= m) {
    ShowProgress(run, a, m);
    if (entryAt != a) entry = ReadEntry<Record>(run, previousSlot, entryAt = a);
    if (movedAt != b) moved = movement(movedAt = b);
    if (DecodeStoredNumber(moved.AccountCode) < DecodeStoredNumber(entry.AccountCode)) {
      keep(moved);
      ++b;
    } else {
      keep(entry);
      ++a;
    }
  }
  if (a <= m) {
    for (std::int64_t i = a; i <= m; ++i) {
      ShowProgress(run, i, m);
      keep(ReadEntry<Record>(run, previousSlot, i));
    }
  } else if (b <= n) {
    for (std::int64_t i = b; i <= n; ++i) {
      ShowProgress(run, i, n);
      keep(movement(i));
    }
  }

  // The entry file is complete and free before the movements are held
  // shared: a PC waiting to write a movement waits on until the roll-forward
  // has carried what was not merged to the new day. A close gives up the
  // file's locks with it.
  CloseSlot(run, slot::kAccount);
  if (SlotIsOpen(run, slot::kMovement)) HoldMovementFile(run, slot::kMovement, movements.read);
  CloseSlot(run, previousSlot);
  return MergeCounts{m, n, w};
}

void MergeAgreements(Run& run) {
  OpenSlot(run, slot::kAgreements, kAgreementsFileName, AgreementRecord::kLength);
  const std::int64_t agreements = SlotRecordCount(run, slot::kAgreements);
  std::int64_t merged = 0;
  MergeCounts counts;
  for (std::int64_t c = 1; c <= agreements; ++c) {
    std::array<std::uint8_t, AgreementRecord::kLength> bytes{};
    ReadRecord(run, slot::kAgreements, c, bytes);
    auto agreement = AgreementRecord::Decode(bytes);
    if (agreement.IsDeleted()) continue;
    run.daily.AgreementsTotal += agreement.Balance;
    const std::string code = AgreementCode(c);
    const Movements movements = PrepareMovements<AgreementEntryRecord>(
        run, AgreementFileName(code, ".AMV"), /*showProgress=*/false);
    counts += MergeAccountFile<AgreementEntryRecord>(run, "FM" + code, slot::kAgreementPrevious,
                                                     movements, run.daily.AgreementsTotal);
    ++merged;
  }
  run.platform.journal.Record("agreements: " + std::to_string(merged) + " merged; entries " +
                              counts.Text());
}

}  // namespace

void SortKeyTable(std::vector<KeyRow>& KeyTable, std::int64_t n) {
  if (n <= 1) return;
  auto first = KeyTable.begin() + 1;
  std::stable_sort(first, first + n,
                   [](const KeyRow& x, const KeyRow& y) { return x.key < y.key; });
}

void DailyMaintenance(Run& run) {
  SetStatus(run, kMaintenanceStatus);

  StoreStatistics(run);
  CloseSlot(run, slot::kProduct);

  const Movements movements =
      PrepareMovements<ReceivableRecord>(run, kWalkInMovementFileName, /*showProgress=*/true);
  const MergeCounts walkIn = MergeAccountFile<ReceivableRecord>(
      run, kWalkInEntriesBase, slot::kWalkInPrevious, movements, run.daily.ReceivablesTotal);
  run.platform.journal.Record("walk-in entries: " + walkIn.Text());

  MergeAgreements(run);
}

}  // namespace fm
