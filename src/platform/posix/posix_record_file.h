// One open data file on the host: byte ranges read and written with one
// system call each, open-file-description locks, and the share marker that
// lets an exclusive open see every other open of the same file.
//
// Locks never wait: a conflict fails at once with DOS error 70. Record n
// locks its own bytes, the whole file is [0, 0x7FFFFFF0), and the byte at
// 0x7FFFFFF0 is the share marker: a shared open holds a read lock on it, an
// exclusive open a write lock, so two programs of the suite see each other's
// opens whatever the network file system. An exclusive open on a local disk
// also holds a write lease while it holds the others back (sole_open.h).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/dos_error.h"
#include "platform/file_system.h"

namespace fm::posix {

inline constexpr std::int64_t kWholeFileEnd = 0x7FFFFFF0;
inline constexpr std::int64_t kShareMarker = 0x7FFFFFF0;

class PosixRecordFile;

// How the files of one data directory reach stable storage, shared by the
// file system and the files it opened.
struct Durability {
  // A network share: each written file is flushed while it is still open (at
  // its close, and by SyncAll while it stays open), since a flush of the
  // whole file system after the close does not reach the server's disk.
  bool eachFile = false;
  // Told of every flush the host has made ("fsync FMPARAM.ARQ", "syncfs"),
  // with the descriptor flushed, for tests.
  std::function<void(const std::string& call, int fd)> onFlush;
  void Told(const std::string& call, int fd) const {
    if (onFlush) onFlush(call, fd);
  }

  // The open files written since their last flush (kept when eachFile),
  // whichever thread writes them.
  void Written(PosixRecordFile* file) {
    std::lock_guard lock(mutex_);
    unflushed_.insert(file);
  }
  void Flushed(PosixRecordFile* file) {
    std::lock_guard lock(mutex_);
    unflushed_.erase(file);
  }
  bool IsUnflushed(PosixRecordFile* file) {
    std::lock_guard lock(mutex_);
    return unflushed_.contains(file);
  }
  std::vector<PosixRecordFile*> Unflushed() {
    std::lock_guard lock(mutex_);
    return {unflushed_.begin(), unflushed_.end()};
  }

 private:
  std::mutex mutex_;
  std::unordered_set<PosixRecordFile*> unflushed_;
};

class PosixRecordFile : public RecordFile {
 public:
  // Takes `fd`, on which the share marker is already locked. A file opened
  // for reading only refuses writes and write locks with 75. An exclusive
  // open proves itself alone with ProveAlone, unless `soleOpenUnproved`
  // already says why it cannot (a network share).
  PosixRecordFile(int fd, std::string name, int recordLength, bool writable,
                  std::shared_ptr<Durability> durability, bool exclusive = false,
                  std::string soleOpenUnproved = {});
  ~PosixRecordFile() override;

  int RecordLength() const override { return recordLength_; }
  std::int64_t ByteLength() override;
  std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes) override;
  std::size_t WriteAt(std::int64_t offset, std::span<const std::uint8_t> bytes) override;
  void LockRecord(std::int64_t n) override;
  void UnlockRecord(std::int64_t n) override;
  void LockWhole() override;
  void UnlockWhole() override;
  bool LetOthersIn() override;
  void ProveAlone() override;
  std::string SoleOpenUnproved() const override { return soleOpenUnproved_; }
  void LockWholeShared() override;
  void Sync() override;
  void Close() override;

  // Flushes what was written since the last flush (SyncAll on a share).
  void FlushIfWritten();

 private:
  void Usable() const;
  void Lock(short type, std::int64_t start, std::int64_t length, const char* what);
  void Flush(const char* what);
  // A flush or a close that failed: the writes it stood for may be lost, and
  // no later call may report otherwise.
  [[noreturn]] void Lost(int err, const char* what);

  int fd_;
  std::string name_;
  int recordLength_;
  bool writable_;
  std::shared_ptr<Durability> durability_;
  bool exclusive_;
  bool leaseHeld_ = false;
  unsigned breaksBefore_ = 0;  // see SoleOpen
  std::string soleOpenUnproved_;
  std::optional<DosError> lost_;
};

}  // namespace fm::posix
