// What the closing did to its files, counted by a file system laid over the
// one it runs on: the records it read and wrote, which files it read (by the
// name each had before the closing renamed it) and how far it wrote each,
// its renames, and what it deleted. A record read or written costs two
// additions and a comparison; names are looked at only when a file is
// opened, renamed or deleted. From StartWindow on, the same is kept apart
// for the stretch from the confirmation of the printout to the hand-off.
// Several threads may count at once (the closing's requests in flight
// together): the counts are atomic, the names kept under a lock.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_support.h"
#include "platform/fake/forwarding_file_system.h"

namespace fm::bench {

// One file as the closing saw it, through its renames.
struct TalliedFile {
  std::string origin;  // its name before the closing (upper case)
  int readIn = -1;     // the last part (0 before the window, 1 in it) it was read in
  int writtenIn = -1;
  bool read = false, readInWindow = false;
  long long written = -1;  // bytes written up to; -1: never written
  bool writtenInWindow = false;
};

struct Deletion {
  std::string origin;
  long long written = -1;  // its size when the closing wrote it, else -1
};

struct Tally {
  std::atomic<long long> recordsRead = 0, recordsWritten = 0;
  long long recordsAtWindow = 0;  // read and written before the window
  std::atomic<int> part = 0;      // 1 from the window on
  std::mutex mutex;               // over everything below
  int renames = 0, windowRenames = 0;
  std::vector<Deletion> deletions;
  double deleting = 0;             // seconds spent in Delete
  double deletionsSynced = 0;      // seconds of the flush after the last deletions
  bool syncAfterDeletion = false;  // a SyncAll came after the last deletion

  std::deque<TalliedFile> files;                         // every file seen; stable addresses
  std::unordered_map<std::string, TalliedFile*> byName;  // by its current name, upper case

  // The file now under the name `upper` (upper case), seen first now when new.
  TalliedFile& File(const std::string& upper);
  void StartWindow() {
    part = 1;
    recordsAtWindow = recordsRead + recordsWritten;
  }
};

class CountingFileSystem : public ForwardingFileSystem {
 public:
  CountingFileSystem(FileSystem& real, Tally& tally) : ForwardingFileSystem(real), tally_(tally) {}

  std::unique_ptr<RecordFile> Open(const std::string& name, int recordLength, ShareMode mode,
                                   bool keepAcrossExec) override;
  void Rename(const std::string& from, const std::string& to) override;
  void Replace(const std::string& from, const std::string& to) override;
  void Delete(const std::string& name) override;
  void DeleteEach(const std::vector<std::string>& names) override;
  void WriteWhole(const std::string& name, std::span<const std::uint8_t> bytes) override;
  std::vector<std::uint8_t> ReadWhole(const std::string& name) override;
  void SyncAll() override;

 private:
  void Moved(const std::string& from, const std::string& to);
  void Deleted(const std::string& name);

  Tally& tally_;
};

}  // namespace fm::bench
