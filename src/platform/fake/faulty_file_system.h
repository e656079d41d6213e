// A file system for tests that wraps the real one beneath the record cache
// (a crash test runs the closing over cache -> faulty -> real), so that what
// the cache writes out late, in runs, is what meets the faults. It counts every operation: an
// open; a record file's byte-range read and write, length, lock, unlock, sync
// and close; an existence check, length, rename, deletion, search,
// whole-file read or write and SyncAll. It can
//  - fail the Nth operation, once or from then on, with a chosen DOS error
//    (61 disk full, 57 device I/O, 70 a lock held elsewhere);
//  - make the Nth operation, when it is a write, a short one: half its bytes
//    reach the file, and the next write reports the disk full (61);
//  - report a rename that it did as failed: with 57, or with 53 or 58 as a
//    network file system answers the retransmission of a request that had
//    succeeded; and likewise a deletion that it did, with 53;
//  - cut the power at the Nth operation: PowerCut is thrown there and by
//    every later call, which does nothing (destructors included), and
//    RestoreDurableState() then leaves the directories as stable storage may
//    hold them, in one of two orders that a journalling file system can
//    produce:
//      DataFirst: every creation, rename and deletion since the last flush
//        of the directory undone, and every cut of a file to nothing since
//        its last flush (an emptying, a whole-file write); each file's data
//        as written, cut back to its last synced length;
//      MetadataFirst: every creation, rename and deletion kept; data written
//        in place since the file's last flush lost (its bytes as they were
//        then); what was appended since, cut anywhere between the synced and
//        the current length: AppendCut(seed, name, bytes added) of them are
//        kept, so that a case can be replayed.
// Every call goes on to the file system beneath, flushes included. What is
// durable is either what the FileSystem interface promises (Flushes::
// AsPromised: a record file's Sync makes its data durable, SyncAll
// everything), or only what the host tells it flushed (Flushes::
// AsTheHostTells: HostFlushed, from the host file system's and the safety
// archive's own notices of their fsync and syncfs calls), so that a flush
// missing from the host's code, in either of its policies, shows as lost
// data. The safety archive's own work is counted and stopped as well
// (Observe), when its writer is told to step in here. Calls of several
// threads go through it one at a time, each counted as it comes: the disk
// sees them in one order, whatever order it is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/file_system.h"

namespace fm {

struct PowerCut : std::runtime_error {
  PowerCut() : std::runtime_error("power cut") {}
};

class FaultyRecordFile;

class FaultyFileSystem : public FileSystem {
 public:
  enum class Flushes { AsPromised, AsTheHostTells };
  // `durableDirs` are the directories whose stable state is tracked (the
  // data directory, FRENTE, the kept archives' folder); what they hold now
  // counts as on disk.
  FaultyFileSystem(FileSystem& real, std::vector<std::filesystem::path> durableDirs,
                   Flushes flushes = Flushes::AsPromised);
  ~FaultyFileSystem() override;

  // Faults given in place of a DOS number.
  static constexpr int kShortWrite = -1;
  static constexpr int kRenameDoneButFailed = -2;    // reported as 57
  static constexpr int kRenameDoneButNotFound = -3;  // reported as 53
  static constexpr int kRenameDoneButExists = -4;    // reported as 58
  static constexpr int kDeleteDoneButNotFound = -5;  // reported as 53
  // Fails operation `nth` (from 1) with `dosNumber`, and every later one
  // too when `fromThenOn`. The faults above befall only their own kind of
  // operation, once.
  void FailAt(std::int64_t nth, int dosNumber, bool fromThenOn = false);
  void CutPowerAt(std::int64_t nth);
  // Operations counted so far; faults that hit.
  std::int64_t Operations() const {
    std::lock_guard lock(mutex_);
    return operations_;
  }
  std::int64_t Injected() const {
    std::lock_guard lock(mutex_);
    return injected_;
  }

  enum class CrashOrder { DataFirst, MetadataFirst };
  void RestoreDurableState(CrashOrder order = CrashOrder::DataFirst, std::uint64_t seed = 0);
  // How many of the `added` bytes appended to the file `name` (its name on
  // the host, without directory) since its last flush survive a metadata-first
  // cut made with `seed`: from 0 to `added`, at any byte.
  static std::size_t AppendCut(std::uint64_t seed, const std::string& name, std::size_t added);

  std::unique_ptr<RecordFile> Open(const std::string& name, int recordLength, ShareMode mode,
                                   bool keepAcrossExec = false) override;
  bool Exists(const std::string& name) override;
  std::int64_t Length(const std::string& name) override;
  void Rename(const std::string& from, const std::string& to) override;
  void Replace(const std::string& from, const std::string& to) override;
  void Delete(const std::string& name) override;
  std::vector<std::string> Find(const std::string& pattern) override;
  std::vector<FoundLink> FindLinks(const std::string& pattern) override;
  void Empty(const std::string& name) override;
  void WriteWhole(const std::string& name, std::span<const std::uint8_t> bytes) override;
  std::vector<std::uint8_t> ReadWhole(const std::string& name) override;
  void SyncAll() override;
  void MakeFolder(const std::string& name) override;
  std::filesystem::path HostPath(const std::string& name) override;

  // An operation of another part of the platform on the same disk (the
  // safety archive's), counted and stopped like one of this file system's:
  // a power cut or a fault due there is thrown.
  void Observe(const char* what) {
    std::lock_guard lock(mutex_);
    Step(what);
  }
  // The host made a flush: "syncfs" (everything tracked is on the disk),
  // or an fsync of the file or directory open as `fd`. Heard with
  // Flushes::AsTheHostTells; nothing after a power cut.
  void HostFlushed(const std::string& call, int fd);

 private:
  friend class FaultyRecordFile;

  // A file as the disk knows it, through renames: its inode and birth time.
  struct FileId {
    std::uint64_t inode = 0;
    std::int64_t born = 0;
    auto operator<=>(const FileId&) const = default;
  };
  static std::optional<FileId> IdOf(const std::filesystem::path& path);

  // One step of an operation: counts it and injects what is due (throwing).
  // Returns the fault of the operation's own kind due here (kShortWrite ...),
  // or 0.
  int Step(const char* what);
  // A file's data reached stable storage.
  void Synced(const FileId& id, std::vector<std::uint8_t> bytes);
  // After a whole-file write or emptying of `name`, `flushesBefore` being
  // the count of the host's flushes before it.
  void Replaced(const std::string& name, std::uint64_t flushesBefore);
  void SnapshotAll();
  // The tracked directory's entries as they are now are on the disk.
  void DirectorySynced(const std::filesystem::path& dir);

  // Held through each call, the one beneath included.
  mutable std::recursive_mutex mutex_;
  FileSystem& real_;
  std::vector<std::filesystem::path> dirs_;
  Flushes flushes_;
  std::uint64_t hostFlushes_ = 0;
  std::int64_t operations_ = 0;
  std::int64_t injected_ = 0;
  std::map<std::int64_t, int> failAt_;
  std::optional<std::pair<std::int64_t, int>> failFrom_;
  std::int64_t cutAt_ = 0;
  bool cut_ = false;
  bool diskFull_ = false;  // after a short write: the next write fails
  // What stable storage holds: the directory entries, each file's bytes as
  // last synced, and for files cut short since (emptied, replaced whole) how
  // short: only the synced bytes below that can still be on the disk.
  std::map<std::filesystem::path, FileId> entries_;
  std::map<FileId, std::vector<std::uint8_t>> contents_;
  std::map<FileId, std::size_t> cutShort_;
};

}  // namespace fm
