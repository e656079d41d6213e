#include "maintenance/daily_maintenance.h"

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "files/movement_hold.h"
#include "files/receivable_files.h"
#include "files/slots.h"
#include "files/stat_file.h"
#include "files/stored_number.h"
#include "maintenance/merge_files.h"
#include "platform/journal_events.h"
#include "platform/request_pool.h"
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

template <class Record>
MergeNames NamesOf(const std::string& movements, const std::string& base) {
  return MergeNames{movements, base + ".ARQ", base + ".ANT", Record::kLength};
}

// Rebuilds the entry file from its previous version and the day's
// movements, their files open in their slots (merge_files.h), keeping the
// open entries in ascending key order, previous entries before the day's at
// equal keys; builds and sorts KeyTable first when there are movements.
template <class Record>
event::MergedRecords MergeAccountFile(Run& run, int previousSlot, const MergeStart& start,
                                      bool showProgress, MovementRead& read, double& total) {
  const std::int64_t n = start.n, m = start.m;
  read.seenLength = start.movementsSeen;
  if (n > 0) {
    BuildKeyTable<Record>(run, n, showProgress, read);
    SortKeyTable(run.daily.KeyTable, n);
  }
  std::int64_t w = start.w;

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
  return event::MergedRecords{.previous = m, .ofTheDay = n, .keptOpen = w};
}

// One live agreement on its way through the maintenance: its files opening
// ahead of its merge, then closing behind it, each on the request pool.
struct AgreementMerge {
  AgreementMerge(double balance, const std::string& code)
      : balance(balance),
        code(code),
        opening(NamesOf<AgreementEntryRecord>(AgreementFileName(code, ".AMV"), "FM" + code)) {}
  // The pool's threads use what they were handed until they are done.
  ~AgreementMerge() {
    if (ahead.valid()) ahead.wait();
    if (behind.valid()) behind.wait();
  }
  double balance;
  std::string code;
  MergeOpening opening;
  Pending<void> ahead;
  std::optional<MergeClosing> closing;
  Pending<void> behind;
};

// The agreements in their order, each merge's requests made ahead of it and
// behind it on the request pool while the merges beside it go on: with a
// pool of threads, as many agreements opening ahead and as many closing
// behind as it has threads. Every total is added in the agreements' order,
// as without a pool. Two agreements of one code (numbers 10,000 apart) share
// their files: the later one opens them only once the earlier one is
// through.
void MergeAgreements(Run& run) {
  OpenSlot(run, slot::kAgreements, kAgreementsFileName, AgreementRecord::kLength);
  const std::int64_t agreements = SlotRecordCount(run, slot::kAgreements);
  RequestPool& pool = run.requests;
  FileSystem& files = run.platform.files;
  const std::size_t beside = pool.Overlaps() ? static_cast<std::size_t>(pool.Threads()) : 0;
  std::deque<std::unique_ptr<AgreementMerge>> opening, closing;
  std::size_t holdsPending = 0;

  auto finishOldest = [&] {
    std::unique_ptr<AgreementMerge> done = std::move(closing.front());
    closing.pop_front();
    done->behind.get();
    done->closing->Finish(run);
    holdsPending -= done->closing->Holds() ? 1 : 0;
  };
  auto inFlight = [&](const std::string& code) {
    for (const auto* queue : {&opening, &closing})
      for (const auto& merge : *queue)
        if (merge->code == code) return true;
    return false;
  };
  std::int64_t next = 1;  // the next agreement record to read
  auto openAhead = [&] {
    while (next <= agreements && opening.size() < std::max<std::size_t>(beside, 1)) {
      std::array<std::uint8_t, AgreementRecord::kLength> bytes{};
      ReadRecord(run, slot::kAgreements, next, bytes);
      const AgreementRecord agreement = AgreementRecord::Decode(bytes);
      if (agreement.IsDeleted()) {
        ++next;
        continue;
      }
      const std::string code = AgreementCode(next);
      if (inFlight(code)) {
        if (!opening.empty()) return;
        while (inFlight(code)) finishOldest();
      }
      auto merge = std::make_unique<AgreementMerge>(agreement.Balance, code);
      // Read again only where two agreements share a code: the first one's
      // hold would keep the lock of the second waiting for good.
      ForgetMovementFile(run, merge->opening.Names().movements);
      AgreementMerge* m = merge.get();
      m->ahead = pool.Start([m, &files] { m->opening.Ahead(files); });
      opening.push_back(std::move(merge));
      ++next;
    }
  };

  std::int64_t merged = 0;
  event::MergedRecords counts;
  for (openAhead(); !opening.empty(); openAhead()) {
    std::unique_ptr<AgreementMerge> merge = std::move(opening.front());
    opening.pop_front();
    merge->ahead.get();
    run.daily.AgreementsTotal += merge->balance;
    const MergeStart start = merge->opening.Install(run, slot::kAgreementPrevious);
    MovementRead read;
    counts += MergeAccountFile<AgreementEntryRecord>(run, slot::kAgreementPrevious, start,
                                                     /*showProgress=*/false, read,
                                                     run.daily.AgreementsTotal);
    const bool hold = start.movementsThere &&
                      RoomToHoldMovementFile(run, merge->opening.Names().movements, holdsPending);
    holdsPending += hold ? 1 : 0;
    merge->closing.emplace(run, merge->opening.Names(), slot::kAgreementPrevious, hold, read);
    AgreementMerge* m = merge.get();
    m->behind = pool.Start([m] { m->closing->Behind(); });
    closing.push_back(std::move(merge));
    while (closing.size() > beside) finishOldest();
    ++merged;
  }
  while (!closing.empty()) finishOldest();
  event::AgreementsMerged(run.platform.journal, merged, counts);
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

  const MergeNames names = NamesOf<ReceivableRecord>(kWalkInMovementFileName, kWalkInEntriesBase);
  ForgetMovementFile(run, names.movements);
  MergeOpening opening(names);
  const MergeStart start = opening.Install(run, slot::kWalkInPrevious);
  MovementRead read;
  const event::MergedRecords walkIn = MergeAccountFile<ReceivableRecord>(
      run, slot::kWalkInPrevious, start, /*showProgress=*/true, read, run.daily.ReceivablesTotal);
  MergeClosing closing(run, names, slot::kWalkInPrevious,
                       start.movementsThere && RoomToHoldMovementFile(run, names.movements, 0),
                       read);
  closing.Finish(run);
  event::WalkInMerged(run.platform.journal, walkIn);

  MergeAgreements(run);
}

}  // namespace fm
