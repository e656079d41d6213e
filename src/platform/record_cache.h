// The record cache: a file system over any other whose record files read
// ahead in chunks and, while no other PC can touch the file (it is locked
// whole by this open, or opened exclusive), write behind in one run of
// adjacent records and know the file's length (a file shorter than a chunk
// tells it by its first read), so that a sequential pass costs a few
// requests to the file system beneath instead of one a record.
//
// What reaches the file beneath, and in which order, is what record-at-a-time
// access would have written there: held-back writes go out before every
// unlock, close and sync, before a read that overlaps them or a write
// elsewhere in the file, and before every rename, deletion, whole-file access
// and SyncAll of the file system. Taking a lock drops what was read ahead and
// the length, so that what is read under a lock is what the other PCs left. A
// flush that fails keeps what did not go out, so that doing the operation
// again writes exactly the rest. With several threads, each thread's rename,
// deletion ... first writes out what it wrote itself and is held back, in
// whichever file (another thread may use that file by then); what other
// threads hold back is not ordered with it, and goes out at their own calls.
// SyncAll, while no other call is under way, writes out everything.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_set>

#include "platform/file_system.h"

namespace fm {

class CachedRecordFile;

class RecordCache : public FileSystem {
 public:
  explicit RecordCache(FileSystem& beneath);

  std::unique_ptr<RecordFile> Open(const std::string& name, int recordLength, ShareMode mode,
                                   bool keepAcrossExec = false) override;
  bool Exists(const std::string& name) override;
  std::int64_t Length(const std::string& name) override;
  void Rename(const std::string& from, const std::string& to) override;
  void Replace(const std::string& from, const std::string& to) override;
  void Delete(const std::string& name) override;
  void DeleteEach(const std::vector<std::string>& names) override;
  std::vector<std::string> Find(const std::string& pattern) override;
  std::vector<FoundLink> FindLinks(const std::string& pattern) override;
  void Empty(const std::string& name) override;
  void WriteWhole(const std::string& name, std::span<const std::uint8_t> bytes) override;
  std::vector<std::uint8_t> ReadWhole(const std::string& name) override;
  void SyncAll() override;
  void MakeFolder(const std::string& name) override;
  std::filesystem::path HostPath(const std::string& name) override;

  // The files open through this cache that have held back a write (each
  // from its first one on), shared with them so that either may go first.
  struct Registry {
    std::mutex mutex;
    std::unordered_set<CachedRecordFile*> files;
  };

 private:
  // Every open file writes out what it holds back: what the calling thread
  // wrote, or what any thread did.
  void WriteOutOwn();
  void WriteOutAll();

  FileSystem& beneath_;
  std::shared_ptr<Registry> open_;
};

}  // namespace fm
