/*
 * Serves reads, writes, locks and flushes on one open descriptor and turns the host's refusals
 * into DOS errors. The operations on the descriptor go through Usable first, which throws once the
 * file is closed or lost. When each file is flushed by itself, WriteAt enters the file in the set
 * shared through Durability, and a successful flush takes it out again. A failed flush or close
 * ends in Lost, which gives up the descriptor and keeps the error for later calls.
 */
#include "platform/posix/posix_record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/errno_map.h"
#include "platform/posix/sole_open.h"

namespace fm::posix {

PosixRecordFile::PosixRecordFile(int fd, std::string name, int recordLength, bool writable,
                                 std::shared_ptr<Durability> durability, bool exclusive,
                                 std::string soleOpenUnproved)
    : fd_(fd),
      name_(std::move(name)),
      recordLength_(recordLength),
      writable_(writable),
      durability_(std::move(durability)),
      exclusive_(exclusive),
      soleOpenUnproved_(std::move(soleOpenUnproved)) {}

PosixRecordFile::~PosixRecordFile() {
  // The shared set holds bare pointers, so this one has to leave it before the object is gone;
  // SyncAll calls through what it finds there.
  durability_->Flushed(this);
  // Close() is the orderly way, and reports; here nobody is left to tell.
  if (fd_ >= 0) ::close(fd_);
}

void PosixRecordFile::Usable() const {
  // Asked before the descriptor: Lost also sets fd_ to -1, and the other order would report a
  // plain bad file number instead of the lost write.
  if (lost_) throw *lost_;
  if (fd_ < 0) throw DosError(dos::kBadFileNumber, "use of " + name_ + " after its close");
}

std::int64_t PosixRecordFile::ByteLength() {
  Usable();
  struct stat st {};
  if (::fstat(fd_, &st) != 0) ThrowErrno(errno, ErrnoContext::FileIo, "stat", name_);
  return st.st_size;
}

std::size_t PosixRecordFile::ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes) {
  Usable();
  for (;;) {
    const ssize_t got = ::pread(fd_, bytes.data(), bytes.size(), offset);
    // May be fewer bytes than asked for, and is 0 at or past the end of the file.
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) ThrowErrno(errno, ErrnoContext::FileIo, "read", name_);
  }
}

std::size_t PosixRecordFile::WriteAt(std::int64_t offset, std::span<const std::uint8_t> bytes) {
  Usable();
  if (!writable_) throw DosError(dos::kPathFileAccess, "write " + name_ + ": may only be read");
  // Writing nothing also yields 0, which below counts as a full disk.
  if (bytes.empty()) return 0;
  for (;;) {
    const ssize_t put = ::pwrite(fd_, bytes.data(), bytes.size(), offset);
    if (put > 0) {
      if (durability_->eachFile) durability_->Written(this);
      // Possibly only part of the bytes: the caller goes on from this count.
      return static_cast<std::size_t>(put);
    }
    if (put == 0) throw DosError(dos::kDiskFull, "write " + name_ + ": nothing taken");
    if (errno != EINTR) ThrowErrno(errno, ErrnoContext::FileIo, "write", name_);
  }
}

void PosixRecordFile::Lock(short type, std::int64_t start, std::int64_t length, const char* what) {
  Usable();
  // A write lock needs a descriptor open for writing; a file we may only
  // read is this program's access problem, not another PC's lock.
  if (type == F_WRLCK && !writable_)
    throw DosError(dos::kPathFileAccess, std::string(what) + " " + name_ + ": may only be read");
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  if (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) ThrowErrno(errno, ErrnoContext::Lock, what, name_);
}

void PosixRecordFile::LockRecord(std::int64_t n) {
  Lock(F_WRLCK, RecordOffset(n), recordLength_, "lock record of");
}

void PosixRecordFile::UnlockRecord(std::int64_t n) {
  Lock(F_UNLCK, RecordOffset(n), recordLength_, "unlock record of");
}

void PosixRecordFile::LockWhole() {
  // The last byte covered is 0x7FFFFFEF, one short of the share marker, so this never meets the
  // marker locks of other opens.
  Lock(F_WRLCK, 0, kWholeFileEnd, "lock");
}

void PosixRecordFile::UnlockWhole() {
  // Also drops record locks taken through this descriptor within the range.
  Lock(F_UNLCK, 0, kWholeFileEnd, "unlock");
}

bool PosixRecordFile::LetOthersIn() {
  Usable();
  if (!leaseHeld_) return false;
  // Cleared first, so a second call returns false and a later ProveAlone asks for the lease anew.
  leaseHeld_ = false;
  return posix::LetOthersIn(fd_, breaksBefore_);
}

void PosixRecordFile::ProveAlone() {
  Usable();
  if (!exclusive_ || leaseHeld_) return;
  // The opens the marker cannot see: a PC through the file server, a local
  // program. Each is 70, waited on like any lock of another PC.
  if (soleOpenUnproved_.empty()) {
    const SoleOpen sole = HoldAlone(fd_);
    if (sole.openElsewhere)
      throw DosError(dos::kPermissionDenied,
                     "open exclusive " + name_ +
                         ": open elsewhere on this machine (a PC through the file server, or "
                         "another program)");
    leaseHeld_ = sole.held;
    breaksBefore_ = sole.breaksBefore;
    // Once a reason is kept here, later calls skip HoldAlone and look only at the record locks.
    soleOpenUnproved_ = sole.unproved;
  }
  if (!leaseHeld_ && RecordsLockedElsewhere(fd_, kWholeFileEnd))
    throw DosError(dos::kPermissionDenied,
                   "open exclusive " + name_ + ": its records are locked by another PC");
}

void PosixRecordFile::LockWholeShared() {
  // On a range this descriptor has write-locked, this turns the lock into a read lock.
  Lock(F_RDLCK, 0, kWholeFileEnd, "lock shared");
}

void PosixRecordFile::Flush(const char* what) {
  if (::fsync(fd_) != 0) Lost(errno, what);
  durability_->Told("fsync " + name_, fd_);
  durability_->Flushed(this);
}

void PosixRecordFile::Sync() {
  Usable();
  Flush("sync");
}

void PosixRecordFile::FlushIfWritten() {
  Usable();
  if (durability_->IsUnflushed(this)) Flush("sync");
}

void PosixRecordFile::Close() {
  Usable();
  if (durability_->IsUnflushed(this)) Flush("flush at close of");
  const int fd = fd_;
  // Cleared before the close, so that Lost cannot close the number again after another thread's
  // open has been given it.
  fd_ = -1;
  // EINTR leaves the descriptor closed and the write-back going on: only an
  // error says that a write was lost (a network file system reports the
  // failures of its write-back here).
  if (::close(fd) != 0 && errno != EINTR) Lost(errno, "close");
}

void PosixRecordFile::Lost(int err, const char* what) {
  // Still open when a flush failed, already -1 when Close did.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  durability_->Flushed(this);
  lost_.emplace(DosNumberFor(err, ErrnoContext::FileIo),
                std::string(what) + " " + name_ + ": " + std::strerror(err) +
                    " (what was written since its last flush may be lost)");
  throw *lost_;
}

}  // namespace fm::posix
