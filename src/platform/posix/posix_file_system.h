// The data files on the host: DOS names (dos_names.h), record files with
// open-file-description locks and the share marker (posix_record_file.h),
// one system call for each thing asked wherever it can be. The record cache
// (platform/record_cache.h) sits above it in the program.
//
// Durability: on a local disk SyncAll is one syncfs of the data directory's
// file system, the other flushes come from Sync. On a network share (NFS,
// SMB, and the other network and cluster file systems the host names) a
// flush of the file system after the files are closed does not reach the
// server's disk, so each file written is flushed while it is open: a record
// file at its close, a whole-file write before its close, and SyncAll
// flushes the files still open and the directories this program changed.
//
// Threads (see file_system.h): what it knows of names is kept under one
// lock, which no call holds while it waits for the host, so that on a
// network share several calls are under way at once.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/file_system.h"
#include "platform/posix/dos_names.h"
#include "platform/posix/posix_record_file.h"

namespace fm::posix {

enum class FlushPolicy {
  Detect,     // by the data directory's file system
  WholeDisk,  // a local disk: SyncAll is one syncfs
  EachFile,   // a network share: each written file flushed while it is open
};

struct PosixOptions {
  FlushPolicy flush = FlushPolicy::Detect;
  // Told of every flush the host has made ("fsync FMPARAM.ARQ", "syncfs",
  // "fsync directory DIR"), with the descriptor flushed.
  std::function<void(const std::string& call, int fd)> onFlush;
  // False: every directory goes by its times, as on a network file system,
  // and not by the kernel's notices of its changes (for tests).
  bool changeNotices = true;
};

class PosixFileSystem : public FileSystem {
 public:
  // `dataDir` is the closing's current directory; `driveRoot` stands for the
  // root of the current drive (where \FRENTE lives).
  PosixFileSystem(std::filesystem::path dataDir, std::filesystem::path driveRoot,
                  PosixOptions options = {});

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

  const std::filesystem::path& DataDir() const { return names_.DataDir(); }
  // Whether the data directory lies on another machine (NFS, SMB ...).
  bool NetworkShare() const { return networkShare_; }
  // Whether written files are flushed one by one (a network share).
  bool FlushesEachFile() const { return durability_->eachFile; }

 private:
  using Held = std::unique_lock<std::mutex>;
  // Runs `op` (0 or an errno) on the place's name as this program knows it:
  // as written, and when that finds nothing, as its directory spells it.
  // `held` is the names' lock, let go while `op` runs; without `holdAfter`,
  // not taken again once `op` succeeds.
  int OnName(Held& held, Place& place, const std::function<int(const Place&)>& op,
             bool holdAfter = true);
  // Creates the place's file as written; 76 when its directory is missing.
  int Create(Held& held, Place& place, int flags, const std::string& name);
  // With the names' lock held.
  void Changed(const Place& place);

  std::mutex namesMutex_;  // over names_ and changedDirs_
  DosNames names_;
  // The data directory is on another machine: a lease there would be local
  // to this PC and prove nothing of the others' opens.
  bool networkShare_;
  std::shared_ptr<Durability> durability_;
  std::set<std::filesystem::path> changedDirs_;  // since the last SyncAll (EachFile)
};

}  // namespace fm::posix
