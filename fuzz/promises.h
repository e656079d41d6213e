// What must hold after a run of the closing's routines over a
// MemoryFileSystem, whatever the input: the checks the fuzz targets share.
// A broken promise stops the fuzzer as a crash would, saying which.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/fake/memory_file_system.h"

namespace fm::fuzz {

[[noreturn]] void Broken(const std::string& promise);
inline void Promise(bool kept, const std::string& promise) {
  if (!kept) Broken(promise);
}

// Every file and folder outside the data directory and FRENTE, to compare
// a run's end with its start.
struct TreeState {
  std::map<std::filesystem::path, std::vector<std::uint8_t>> files;
  std::vector<std::filesystem::path> folders;
  static TreeState Outside(const MemoryFileSystem& disk);
};

// Nothing outside the data directory and \FRENTE changed since `before`
// (taken by TreeState::Outside).
void NothingChangedOutside(const MemoryFileSystem& disk, const TreeState& before);

// Each master file the run rebuilt (renamed to its previous version ".ANT"
// and made anew) holds whole records of its layout, unless the disk filled
// up, when the record being written may be cut short. Only where no two data
// files had one DOS name (NamesDifferOnlyInCase): the new file may then be
// the other one.
void RebuiltFilesHoldWholeRecords(MemoryFileSystem& disk);

// Whether two files of the data directory have one name to the suite, their
// names differing only in letter case (as a host that tells case apart can
// hold them): the closing then works on one of them, and a promise that
// follows a name by its DOS spelling cannot tell which.
bool NamesDifferOnlyInCase(const MemoryFileSystem& disk);

// What the daily maintenance must make of one entry file: every open entry
// of its previous version and of the day's movements, byte for byte, none
// lost and none twice, and no closed one.
struct ExpectedMerge {
  std::string file;  // "FMCRAVUL.ARQ", or an agreement's
  int length = 0;
  std::vector<std::string> entries;  // sorted
  std::string movements;             // the day's movement file it takes
};
// Taken before the run: the walk-in customers' file and each live
// agreement's.
std::vector<ExpectedMerge> ExpectedMerges(MemoryFileSystem& disk);
// After a run whose daily maintenance was completed.
void MergesKeptEveryOpenEntry(MemoryFileSystem& disk, const std::vector<ExpectedMerge>& merges);

}  // namespace fm::fuzz
