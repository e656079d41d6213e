/*
 * Counts what a closing does to its files by wrapping a file system: each call goes to the real
 * one first, then is entered in the shared Tally, so a call that throws is not counted. Files are
 * looked up by upper-cased current name, while their entry keeps the name first seen, through
 * renames until deletion. Records are counted by the wrapper that Open returns, which holds its
 * file's entry and so needs no look-up. Part 1 of the tally is the window.
 */
#include "closing_tally.h"

#include <algorithm>

namespace fm::bench {

namespace {

void MarkRead(Tally& tally, TalliedFile& file) {
  file.readIn = tally.part;
  file.read = true;
  if (tally.part == 1) file.readInWindow = true;
}

// Keeps the furthest end reached, not the sum of the writes: ends of 300, 100 and 200 bytes leave
// 300.
void MarkWritten(Tally& tally, TalliedFile& file, long long end) {
  file.written = std::max(file.written, end);
  if (file.writtenIn != tally.part) {
    file.writtenIn = tally.part;
    if (tally.part == 1) file.writtenInWindow = true;
  }
}

// Counts each record; the file's entry is found once, at the open.
class CountingRecordFile : public ForwardingRecordFile {
 public:
  CountingRecordFile(std::unique_ptr<RecordFile> real, TalliedFile& file, Tally& tally)
      : ForwardingRecordFile(std::move(real)), file_(file), tally_(tally) {}
  void Read(std::int64_t n, std::span<std::uint8_t> record) override {
    ForwardingRecordFile::Read(n, record);
    ++tally_.recordsRead;
    // True only at the file's first read in each part, so repeated reads cost one comparison.
    if (file_.readIn != tally_.part) MarkRead(tally_, file_);
  }
  void Write(std::int64_t n, std::span<const std::uint8_t> record) override {
    ForwardingRecordFile::Write(n, record);
    ++tally_.recordsWritten;
    // Records are numbered from 1, so record 3 of 100 bytes ends at byte 300.
    const long long end = n * RecordLength();
    if (end > file_.written || file_.writtenIn != tally_.part) MarkWritten(tally_, file_, end);
  }

 private:
  TalliedFile& file_;
  Tally& tally_;
};

}  // namespace

// Callers hold the tally's mutex. The map and the open record files keep the entry's address, so
// the container must not move its entries as it grows.
TalliedFile& Tally::File(const std::string& upper) {
  auto it = byName.find(upper);
  if (it != byName.end()) return *it->second;
  TalliedFile& file = files.emplace_back();
  file.origin = upper;
  byName[upper] = &file;
  return file;
}

std::unique_ptr<RecordFile> CountingFileSystem::Open(const std::string& name, int recordLength,
                                                     ShareMode mode, bool keepAcrossExec) {
  auto real = real_.Open(name, recordLength, mode, keepAcrossExec);
  // The name made upper case before the lock: threads opening files side by
  // side hold it no longer than a look-up.
  const std::string upper = Upper(name);
  std::lock_guard lock(tally_.mutex);
  return std::make_unique<CountingRecordFile>(std::move(real), tally_.File(upper), tally_);
}

// The entry follows the file to its new name; an entry already there loses its name but stays in
// the list of files.
void CountingFileSystem::Moved(const std::string& from, const std::string& to) {
  TalliedFile& file = tally_.File(Upper(from));
  tally_.byName.erase(Upper(from));
  tally_.byName[Upper(to)] = &file;
  ++tally_.renames;
  if (tally_.part == 1) ++tally_.windowRenames;
}

void CountingFileSystem::Rename(const std::string& from, const std::string& to) {
  real_.Rename(from, to);
  std::lock_guard lock(tally_.mutex);
  Moved(from, to);
}

void CountingFileSystem::Replace(const std::string& from, const std::string& to) {
  real_.Replace(from, to);
  std::lock_guard lock(tally_.mutex);
  Moved(from, to);
}

void CountingFileSystem::Delete(const std::string& name) {
  const auto start = Clock::now();
  real_.Delete(name);
  std::lock_guard lock(tally_.mutex);
  tally_.deleting += Since(start);
  Deleted(name);
}

void CountingFileSystem::DeleteEach(const std::vector<std::string>& names) {
  const auto start = Clock::now();
  real_.DeleteEach(names);
  std::lock_guard lock(tally_.mutex);
  tally_.deleting += Since(start);
  for (const std::string& name : names) Deleted(name);
}

void CountingFileSystem::Deleted(const std::string& name) {
  auto it = tally_.byName.find(Upper(name));
  if (it == tally_.byName.end()) {
    // A file the tally has not met is listed under its own name, with -1 for its bytes.
    tally_.deletions.push_back({Upper(name), -1});
  } else {
    tally_.deletions.push_back({it->second->origin, it->second->written});
    tally_.byName.erase(it);
  }
  tally_.syncAfterDeletion = false;
}

void CountingFileSystem::WriteWhole(const std::string& name, std::span<const std::uint8_t> bytes) {
  real_.WriteWhole(name, bytes);
  ++tally_.recordsWritten;
  std::lock_guard lock(tally_.mutex);
  TalliedFile& file = tally_.File(Upper(name));
  // The new contents replace the old, so the size starts afresh: 1200 bytes over 5000 must give
  // 1200, not the larger.
  file.written = -1;
  MarkWritten(tally_, file, static_cast<long long>(bytes.size()));
}

std::vector<std::uint8_t> CountingFileSystem::ReadWhole(const std::string& name) {
  auto bytes = real_.ReadWhole(name);
  ++tally_.recordsRead;
  std::lock_guard lock(tally_.mutex);
  MarkRead(tally_, tally_.File(Upper(name)));
  return bytes;
}

void CountingFileSystem::SyncAll() {
  const auto start = Clock::now();
  real_.SyncAll();
  const double seconds = Since(start);
  std::lock_guard lock(tally_.mutex);
  // The flush that follows the last deletions is theirs.
  if (!tally_.deletions.empty() && !tally_.syncAfterDeletion) {
    tally_.deletionsSynced = seconds;
    tally_.syncAfterDeletion = true;
  }
}

}  // namespace fm::bench
