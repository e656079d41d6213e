/*
 * Checks shared by the fuzz targets, in two kinds. Some compare a snapshot taken before the run
 * with the disk after it: TreeState for what lies outside the run's folders, ExpectedMerges for
 * the entry files, so both must be called before the routine under test touches the disk. The
 * others need only the disk as it stands. A check that fails ends in Broken, which prints the
 * promise and traps, so none of them returns a result.
 */
#include "promises.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "files/customer_files.h"
#include "files/maintenance_mark.h"
#include "files/product_files.h"
#include "files/receivable_files.h"

namespace fm::fuzz {

namespace {

// Changes ASCII letters only; bytes above 127 stay as they are, so names differing in an accented
// letter's case count as different.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The record length of the master file a closing's previous version `ant`
// belongs to; 0 for the mark.
int RecordLengthFor(const std::string& ant) {
  // Uppercased first, since the name may come in either case while the constants are compared
  // exactly. A name matching none of them falls through to the agreements' length, so callers pass
  // only closings' previous versions.
  const std::string upper = Upper(ant);
  if (upper == kMaintenanceMarkName) return 0;
  if (upper == std::string(kWalkInEntriesBase) + ".ANT") return ReceivableRecord::kLength;
  for (const char* list :
       {kCustomerListPreviousFileName, kCustomerIndexPreviousFileName,
        kProductIndexPreviousFileName, kDistIndexPreviousFileName, kProductListPreviousFileName})
    if (upper == list) return NumberEntry::kLength;
  return AgreementEntryRecord::kLength;  // "FM" + an agreement's code
}

// The whole records of `bytes`, each as a string, sorted.
template <class Record>
std::vector<std::string> OpenEntries(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::string> entries;
  // A cut record at the end is left out: with 100-byte records, 250 bytes give the two at 0 and
  // 100.
  for (std::size_t at = 0; at + Record::kLength <= bytes.size(); at += Record::kLength) {
    const std::span<const std::uint8_t> record(bytes.data() + at, Record::kLength);
    if (Record::Decode(record).IsOpen()) entries.emplace_back(record.begin(), record.end());
  }
  return entries;
}

// A missing file reads as empty, so a merge with no previous version or no movements that day
// needs no case of its own.
std::vector<std::uint8_t> BytesOf(MemoryFileSystem& disk, const std::string& name) {
  return disk.Exists(name) ? disk.ReadWhole(name) : std::vector<std::uint8_t>{};
}

template <class Record>
ExpectedMerge MergeOf(MemoryFileSystem& disk, const std::string& base, const std::string& day) {
  ExpectedMerge merge{base + ".ARQ", Record::kLength,
                      OpenEntries<Record>(BytesOf(disk, base + ".ARQ")), day};
  for (std::string& entry : OpenEntries<Record>(BytesOf(disk, day)))
    merge.entries.push_back(std::move(entry));
  // Sorted because the order of the merged file is not part of the promise; equal entries stay, so
  // one lost or doubled still shows.
  std::sort(merge.entries.begin(), merge.entries.end());
  return merge;
}

// The folders a run may change: the data directory and FRENTE.
std::vector<std::filesystem::path> Own(const MemoryFileSystem& disk) {
  return {disk.DataDir(), disk.DriveRoot() / "FRENTE"};
}

}  // namespace

bool NamesDifferOnlyInCase(const MemoryFileSystem& disk) {
  std::set<std::string> seen;
  for (const auto& [path, bytes] : disk.HostFiles())
    if (path.parent_path() == disk.DataDir() &&
        !seen.insert(Upper(path.filename().string())).second)
      return true;
  return false;
}

void Broken(const std::string& promise) {
  std::fprintf(stderr, "broken promise: %s\n", promise.c_str());
  __builtin_trap();
}

TreeState TreeState::Outside(const MemoryFileSystem& disk) {
  return {disk.HostFiles(Own(disk)), disk.HostFolders(Own(disk))};
}

void NothingChangedOutside(const MemoryFileSystem& disk, const TreeState& before) {
  const TreeState now = TreeState::Outside(disk);
  Promise(before.files == now.files, "a file outside the data directory and FRENTE changed");
  Promise(before.folders == now.folders, "a folder outside the data directory and FRENTE changed");
}

std::vector<ExpectedMerge> ExpectedMerges(MemoryFileSystem& disk) {
  std::vector<ExpectedMerge> merges{
      MergeOf<ReceivableRecord>(disk, kWalkInEntriesBase, kWalkInMovementFileName)};
  const std::vector<std::uint8_t> agreements = BytesOf(disk, kAgreementsFileName);
  // An agreement's code is its record's position counted from 1, so a deleted record is skipped
  // but still uses up its number: if record 2 is deleted, the third keeps code 3.
  for (std::size_t c = 1; c * AgreementRecord::kLength <= agreements.size(); ++c) {
    const std::span<const std::uint8_t> record(
        agreements.data() + (c - 1) * AgreementRecord::kLength, AgreementRecord::kLength);
    if (AgreementRecord::Decode(record).IsDeleted()) continue;
    const std::string code = AgreementCode(static_cast<std::int64_t>(c));
    merges.push_back(
        MergeOf<AgreementEntryRecord>(disk, "FM" + code, AgreementFileName(code, ".AMV")));
  }
  return merges;
}

void MergesKeptEveryOpenEntry(MemoryFileSystem& disk, const std::vector<ExpectedMerge>& merges) {
  for (const ExpectedMerge& merge : merges) {
    const std::vector<std::uint8_t> bytes = BytesOf(disk, merge.file);
    std::vector<std::string> entries;
    // A cut tail is kept as a shorter entry, which equals no expected one and so breaks the
    // promise. The length must be above 0 or the loop would not advance.
    for (std::size_t at = 0; at < bytes.size(); at += merge.length)
      entries.emplace_back(bytes.begin() + at,
                           bytes.begin() + std::min(bytes.size(), at + merge.length));
    std::sort(entries.begin(), entries.end());
    Promise(entries == merge.entries,
            merge.file + " holds " + std::to_string(entries.size()) + " entries, not the " +
                std::to_string(merge.entries.size()) + " open ones of its previous version and " +
                "the day's movements");
  }
}

void RebuiltFilesHoldWholeRecords(MemoryFileSystem& disk) {
  if (disk.DiskFilled()) return;
  for (const auto& [from, to] : disk.Renames()) {
    if (!IsClosingsPreviousVersion(to)) continue;
    const int length = RecordLengthFor(to);
    // A length of 0 has to leave here, before the remainder below divides by it.
    if (length == 0 || !disk.Exists(from)) continue;
    const std::int64_t bytes = disk.Length(from);
    Promise(bytes % length == 0, "the rebuilt " + from + " holds " + std::to_string(bytes) +
                                     " bytes, no whole number of " + std::to_string(length) +
                                     "-byte records");
  }
}

}  // namespace fm::fuzz
