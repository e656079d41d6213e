// A file system for tests that wraps the real one, counts every operation
// (each open, record read, write, lock, unlock, sync and close, each rename,
// delete, search and whole-file access) and can
//  - fail the Nth operation, once or from then on, with a chosen DOS error
//    (61 disk full, 57 device I/O, 70 a lock held elsewhere), or with a short
//    write that delivers half a record and then reports the disk full;
//  - cut the power at the Nth operation: PowerCut is thrown there (nothing
//    after it runs), and RestoreDurableState() then puts the directories back
//    to what stable storage holds: each file cut back to its last synced
//    length (bytes written in place may or may not have reached the disk;
//    they are taken to have), files created, renamed or deleted since the
//    last flush of the directory undone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/file_system.h"

namespace fm {

struct PowerCut : std::runtime_error {
  PowerCut() : std::runtime_error("power cut") {}
};

class FaultyFileSystem : public FileSystem {
 public:
  // `durableDirs` are the directories whose stable state is tracked (the
  // data directory and FRENTE); what they hold now counts as on disk.
  FaultyFileSystem(FileSystem& real, std::vector<std::filesystem::path> durableDirs);

  static constexpr int kShortWrite = -1;
  // A rename that happens but reports failure (57), as a network file
  // system may answer a retried request.
  static constexpr int kRenameDoneButFailed = -2;
  // Fails operation `nth` (from 1) with `dosNumber` (or kShortWrite), and
  // every later one too when `fromThenOn`.
  void FailAt(std::int64_t nth, int dosNumber, bool fromThenOn = false);
  void CutPowerAt(std::int64_t nth);
  std::int64_t Operations() const { return operations_; }
  std::int64_t Injected() const { return injected_; }
  void RestoreDurableState();

  std::unique_ptr<RecordFile> Open(const std::string& name, int recordLength, ShareMode mode,
                                   bool keepAcrossExec = false) override;
  bool Exists(const std::string& name) override;
  std::int64_t Length(const std::string& name) override;
  void Rename(const std::string& from, const std::string& to) override;
  void Delete(const std::string& name) override;
  std::vector<std::string> Find(const std::string& pattern) override;
  void Empty(const std::string& name) override;
  void WriteWhole(const std::string& name, std::span<const std::uint8_t> bytes) override;
  std::vector<std::uint8_t> ReadWhole(const std::string& name) override;
  void SyncAll() override;
  void MakeFolder(const std::string& name) override;
  std::filesystem::path HostPath(const std::string& name) override { return real_.HostPath(name); }

  // One step of an operation: counts it and injects what is due. Returns
  // true when this step must be a short write.
  bool Step(const char* what);
  // A file's content reached stable storage.
  void FileSynced(const std::filesystem::path& path);

 private:
  void SnapshotAll();

  FileSystem& real_;
  std::vector<std::filesystem::path> dirs_;
  std::int64_t operations_ = 0;
  std::int64_t injected_ = 0;
  std::map<std::int64_t, int> failAt_;
  std::optional<std::pair<std::int64_t, int>> failFrom_;
  std::int64_t cutAt_ = 0;
  // What stable storage holds: the directory entries (path -> inode) and
  // each inode's last synced bytes.
  std::map<std::filesystem::path, std::uint64_t> entries_;
  std::map<std::uint64_t, std::vector<std::uint8_t>> contents_;
};

}  // namespace fm
