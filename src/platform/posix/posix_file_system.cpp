#include "platform/posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/dos_error.h"
#include "platform/dos_pattern.h"
#include "platform/posix/errno_map.h"

namespace fm::posix {

namespace {

std::string Upper(const std::string& name) {
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

bool SameStamp(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

[[noreturn]] void Fail(int err, const std::string& operation, const std::string& name) {
  ThrowErrno(err, ErrnoContext::File, operation, name);
}

bool SetLock(int fd, short type, std::int64_t start, std::int64_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  fl.l_pid = 0;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Reads ahead in aligned chunks and, while the whole file is locked by this
// open or the open is exclusive (no other open of the suite can exist),
// writes behind in one run of adjacent records and keeps the file's length
// itself instead of asking the system each time. What reaches the disk,
// and in which order, is what record-at-a-time access would have written:
// pending writes go out before every unlock, close and sync, and before a
// read or a write elsewhere in the file. Taking a lock drops the read-ahead
// and the length, so that what is read under a lock is what the other PCs
// left.
class PosixRecordFile : public RecordFile {
 public:
  PosixRecordFile(int fd, int recordLength, std::string name, bool exclusive)
      : fd_(fd), recordLength_(recordLength), name_(std::move(name)), exclusive_(exclusive) {}
  ~PosixRecordFile() override {
    // Close() has flushed on every orderly path; here only an unwinding run
    // can have left bytes, and they are written as far as they go.
    try {
      Flush();
    } catch (const DosError&) {
    }
    ::close(fd_);
  }

  int RecordLength() const override { return recordLength_; }

  std::int64_t ByteLength() override {
    if (size_ >= 0) return std::max<std::int64_t>(size_, PendingEnd());
    struct stat st {};
    if (fstat(fd_, &st) != 0) Fail(errno, "stat", name_);
    if (Settled()) size_ = std::max<off_t>(st.st_size, PendingEnd());
    return std::max<std::int64_t>(st.st_size, PendingEnd());
  }

  void Read(std::int64_t n, std::span<std::uint8_t> record) override {
    CheckNumber(n);
    const off_t at = Offset(n);
    const off_t end = at + static_cast<off_t>(record.size());
    if (!pending_.empty() && at < PendingEnd() && end > pendingStart_) Flush();
    // Nothing lies beyond a length this open knows: no read is needed there.
    if (size_ >= 0 && at >= size_) {
      std::fill(record.begin(), record.end(), 0);
      return;
    }
    const Chunk& chunk = ChunkFor(at, record.size());
    std::size_t available = 0;
    const off_t cached = chunk.start + static_cast<off_t>(chunk.bytes.size());
    if (at < cached) available = std::min<std::size_t>(record.size(), cached - at);
    std::copy_n(chunk.bytes.begin() + (at - chunk.start), available, record.begin());
    std::fill(record.begin() + available, record.end(), 0);
  }

  void Write(std::int64_t n, std::span<const std::uint8_t> record) override {
    CheckNumber(n);
    const off_t at = Offset(n);
    UpdateCacheOver(at, record);
    if (!Settled()) {
      Flush();
      WriteAt(at, record);
      return;
    }
    if (size_ >= 0) size_ = std::max<off_t>(size_, at + static_cast<off_t>(record.size()));
    if (!pending_.empty() && (at != PendingEnd() || pending_.size() >= kWriteBehind)) Flush();
    if (pending_.empty()) pendingStart_ = at;
    pending_.insert(pending_.end(), record.begin(), record.end());
  }

  void LockRecord(std::int64_t n) override {
    CheckNumber(n);
    Lock(F_WRLCK, Offset(n), recordLength_, "lock record of");
    chunks_.clear();
    if (!exclusive_ && !wholeLocked_) size_ = -1;
  }
  void UnlockRecord(std::int64_t n) override {
    CheckNumber(n);
    Flush();
    Lock(F_UNLCK, Offset(n), recordLength_, "unlock record of");
  }
  void LockWhole() override {
    Lock(F_WRLCK, 0, kWholeFileEnd, "lock");
    wholeLocked_ = true;
    chunks_.clear();
    if (!exclusive_) size_ = -1;
  }
  void UnlockWhole() override {
    Flush();
    Lock(F_UNLCK, 0, kWholeFileEnd, "unlock");
    wholeLocked_ = false;
    if (!exclusive_) size_ = -1;
  }

  void Sync() override {
    Flush();
    if (fsync(fd_) != 0) Fail(errno, "sync", name_);
  }

  void Close() override { Flush(); }

 private:
  static constexpr std::size_t kChunkSize = 32 * 1024;
  static constexpr std::size_t kChunksKept = 32;  // at most 1 MiB a file
  static constexpr std::size_t kWriteBehind = 256 * 1024;

  // No other open of the suite can change the file: it is locked whole by
  // this open, or opened exclusive.
  bool Settled() const { return wholeLocked_ || exclusive_; }
  off_t Offset(std::int64_t n) const { return static_cast<off_t>((n - 1) * recordLength_); }
  off_t PendingEnd() const { return pendingStart_ + static_cast<off_t>(pending_.size()); }
  void CheckNumber(std::int64_t n) const {
    // Record numbers start at 1; 0 or below is the "bad record number" of DOS.
    if (n < 1) throw DosError(63, "record number " + std::to_string(n) + " of " + name_);
  }
  void Lock(short type, std::int64_t start, std::int64_t length, const char* what) {
    if (!SetLock(fd_, type, start, length)) Fail(errno, what, name_);
  }

  // A piece of the file read ahead: `covered` bytes from `start` were asked
  // for; `bytes` holds those the file had (fewer at its end).
  struct Chunk {
    off_t start = 0;
    std::size_t covered = 0;
    std::vector<std::uint8_t> bytes;
    std::uint64_t lastUse = 0;
  };

  // The chunk that holds [at, at + size), read when no chunk held does. A
  // few chunks are kept, the least recently used one giving way, so that a
  // walk in key order over a movement file costs no more reads than one in
  // record order.
  const Chunk& ChunkFor(off_t at, std::size_t size) {
    ++uses_;
    for (Chunk& c : chunks_) {
      if (at >= c.start &&
          at + static_cast<off_t>(size) <= c.start + static_cast<off_t>(c.covered)) {
        c.lastUse = uses_;
        return c;
      }
    }
    // What is held back within the chunk goes out first, so that the chunk
    // holds it too.
    const off_t start = at - at % static_cast<off_t>(kChunkSize);
    const off_t coveredEnd = at + static_cast<off_t>(std::max(size, kChunkSize));
    if (!pending_.empty() && pendingStart_ < coveredEnd && PendingEnd() > start) Flush();
    Chunk* slot = nullptr;
    if (chunks_.size() < kChunksKept) {
      slot = &chunks_.emplace_back();
    } else {
      slot = &*std::min_element(chunks_.begin(), chunks_.end(), [](const Chunk& a, const Chunk& b) {
        return a.lastUse < b.lastUse;
      });
    }
    slot->start = start;
    slot->covered = static_cast<std::size_t>(coveredEnd - start);
    slot->bytes.resize(slot->covered);
    slot->lastUse = uses_;
    std::size_t done = 0;
    while (done < slot->covered) {
      ssize_t got = pread(fd_, slot->bytes.data() + done, slot->covered - done, slot->start + done);
      if (got < 0) {
        if (errno == EINTR) continue;
        int err = errno;
        chunks_.clear();
        Fail(err, "read", name_);
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
      // A known length says where the file ends without a read that finds
      // nothing.
      if (size_ >= 0 && slot->start + static_cast<off_t>(done) >= size_) break;
    }
    // A chunk cut short by the end of the file says what lies beyond it:
    // nothing, until this open writes there (which drops the chunk).
    slot->bytes.resize(done);
    return *slot;
  }

  // A write goes into the chunks that hold its bytes, so that a pass that
  // rewrites records in place reads each chunk once. A chunk that ends
  // before the write begins (a gap of unknown bytes) is dropped.
  void UpdateCacheOver(off_t at, std::span<const std::uint8_t> bytes) {
    const off_t end = at + static_cast<off_t>(bytes.size());
    std::erase_if(chunks_, [&](Chunk& c) {
      const off_t coveredEnd = c.start + static_cast<off_t>(c.covered);
      if (end <= c.start || at >= coveredEnd) return false;
      const off_t from = std::max(at, c.start), to = std::min(end, coveredEnd);
      const off_t held = c.start + static_cast<off_t>(c.bytes.size());
      if (from > held) return true;
      if (to > held) c.bytes.resize(static_cast<std::size_t>(to - c.start));
      std::copy(bytes.begin() + (from - at), bytes.begin() + (to - at),
                c.bytes.begin() + (from - c.start));
      return false;
    });
  }

  void WriteAt(off_t at, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t put = pwrite(fd_, bytes.data() + done, bytes.size() - done, at + done);
      if (put < 0) {
        if (errno == EINTR) continue;
        Fail(errno, "write", name_);
      }
      done += static_cast<std::size_t>(put);
    }
  }

  // Writes what is pending; on a failure keeps what did not go out, so that
  // the trap's retry writes exactly the rest.
  void Flush() {
    while (!pending_.empty()) {
      ssize_t put = pwrite(fd_, pending_.data(), pending_.size(), pendingStart_);
      if (put < 0) {
        if (errno == EINTR) continue;
        Fail(errno, "write", name_);
      }
      pending_.erase(pending_.begin(), pending_.begin() + put);
      pendingStart_ += put;
    }
  }

  int fd_;
  int recordLength_;
  std::string name_;
  bool exclusive_;
  bool wholeLocked_ = false;
  off_t size_ = -1;  // the file's length while Settled(), once known; -1 when not
  std::vector<Chunk> chunks_;
  std::uint64_t uses_ = 0;
  std::vector<std::uint8_t> pending_;
  off_t pendingStart_ = 0;
};

}  // namespace

PosixFileSystem::PosixFileSystem(std::filesystem::path dataDir, std::filesystem::path driveRoot)
    : dataDir_(std::move(dataDir)), driveRoot_(std::move(driveRoot)) {}

PosixFileSystem::Listing* PosixFileSystem::Listed(const std::filesystem::path& dir) {
  struct stat now {};
  if (::stat(dir.c_str(), &now) != 0 || !S_ISDIR(now.st_mode)) {
    listings_.erase(dir.string());
    return nullptr;
  }
  Listing& listing = listings_[dir.string()];
  if (!listing.names.empty() && !listing.recent && SameStamp(listing.stamp, now)) return &listing;
  listing.names.clear();
  listing.stamp = now;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    listings_.erase(dir.string());
    return nullptr;
  }
  while (dirent* e = readdir(d)) listing.names.emplace(Upper(e->d_name), e->d_name);
  closedir(d);
  // A directory changed while it was being listed, or so recently that a
  // change in the same tick of its clock would leave its times as they are,
  // is listed again next time.
  struct stat after {};
  struct timespec clock {};
  clock_gettime(CLOCK_REALTIME, &clock);
  const auto ns = [](const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  const bool recent =
      ns(clock) - std::max(ns(now.st_mtim), ns(now.st_ctim)) < std::int64_t{1000000000};
  listing.recent = recent;
  if (::stat(dir.c_str(), &after) != 0 || !SameStamp(after, now)) listing.stamp = {};
  return &listing;
}

// The entry of `dir` whose name equals `component` without regard to case;
// the component as written when there is none (`found` says which).
std::filesystem::path PosixFileSystem::LookUp(const std::filesystem::path& dir,
                                              const std::string& component, bool& found) {
  found = true;
  if (component == "." || component == "..") return dir / component;
  struct stat st {};
  if (::lstat((dir / component).c_str(), &st) == 0) return dir / component;
  if (Listing* listing = Listed(dir)) {
    auto it = listing->names.find(Upper(component));
    if (it != listing->names.end()) return dir / it->second;
  }
  found = false;
  return dir / component;
}

void PosixFileSystem::ForgetIfChanged(const std::filesystem::path& dir) {
  auto it = listings_.find(dir.string());
  if (it == listings_.end()) return;
  struct stat now {};
  if (::stat(dir.c_str(), &now) != 0 || !SameStamp(now, it->second.stamp)) listings_.erase(it);
}

void PosixFileSystem::Changed(const std::filesystem::path& path, bool created) {
  auto it = listings_.find(path.parent_path().string());
  if (it == listings_.end()) return;
  struct stat now {};
  if (it->second.stamp.st_ino == 0 || ::stat(path.parent_path().c_str(), &now) != 0) {
    listings_.erase(it);
    return;
  }
  const std::string name = path.filename().string();
  if (created) {
    it->second.names[Upper(name)] = name;
  } else {
    it->second.names.erase(Upper(name));
  }
  // The listing now holds this program's change; a change by another PC in
  // the same tick as the listing would still be missed, which the closing's
  // own precondition (the other PCs idle) rules out.
  it->second.stamp = now;
  it->second.recent = false;
}

std::filesystem::path PosixFileSystem::HostPath(const std::string& name) {
  bool found = false;
  return Resolve(name, found);
}

std::filesystem::path PosixFileSystem::Resolve(const std::string& name, bool& found) {
  found = true;
  std::filesystem::path at = dataDir_;
  std::size_t i = 0;
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) {
    at = driveRoot_;
    i = 1;
  }
  while (i <= name.size()) {
    std::size_t end = name.find_first_of("\\/", i);
    if (end == std::string::npos) end = name.size();
    std::string component = name.substr(i, end - i);
    if (!component.empty()) {
      bool here = false;
      at = LookUp(at, component, here);
      found = found && here;
    }
    i = end + 1;
  }
  return at;
}

std::unique_ptr<RecordFile> PosixFileSystem::Open(const std::string& name, int recordLength,
                                                  ShareMode mode, bool keepAcrossExec) {
  bool found = false;
  std::filesystem::path path = Resolve(name, found);
  int flags = O_CREAT | (keepAcrossExec ? 0 : O_CLOEXEC);
  int fd = ::open(path.c_str(), O_RDWR | flags, 0666);
  bool readOnly = false;
  if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    const int denied = errno;
    // A file we may only read (a program file whose length is all we need).
    fd = ::open(path.c_str(), O_RDONLY | (keepAcrossExec ? 0 : O_CLOEXEC));
    readOnly = fd >= 0;
    // No such file to read: what failed is its creation in a directory this
    // program may not write (DOS says 75 there, and it is no lock to wait for).
    if (fd < 0 && errno == ENOENT)
      throw DosError(dos::kPathFileAccess, "open " + name + ": " + std::strerror(denied));
  }
  if (fd < 0) {
    int err = errno;
    std::error_code ec;
    if (err == ENOENT && !std::filesystem::is_directory(path.parent_path(), ec))
      throw DosError(dos::kPathNotFound, "open " + name + ": directory not found");
    Fail(err, "open", name);
  }
  if (!found && !readOnly) Changed(path, true);
  short marker = (mode == ShareMode::Exclusive && !readOnly) ? F_WRLCK : F_RDLCK;
  if (!SetLock(fd, marker, kShareMarker, 1)) {
    int err = errno;
    ::close(fd);
    Fail(err, mode == ShareMode::Exclusive ? "open exclusive" : "open shared", name);
  }
  return std::make_unique<PosixRecordFile>(fd, recordLength, name, marker == F_WRLCK);
}

bool PosixFileSystem::Exists(const std::string& name) {
  struct stat st {};
  return ::stat(HostPath(name).c_str(), &st) == 0;
}

std::int64_t PosixFileSystem::Length(const std::string& name) {
  struct stat st {};
  if (::stat(HostPath(name).c_str(), &st) != 0) Fail(errno, "stat", name);
  return st.st_size;
}

void PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  std::filesystem::path source = HostPath(from);
  std::filesystem::path target = HostPath(to);
  // A missing target's lookup has just checked its directory's listing.
  if (source.parent_path() != target.parent_path()) ForgetIfChanged(source.parent_path());
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) Fail(errno, "rename", from);
  if (::stat(target.c_str(), &st) == 0)
    throw DosError(dos::kFileAlreadyExists, "rename " + from + " to " + to + ": target exists");
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) Fail(errno, "rename " + from + " to", to);
    // A file system without the no-replace flag: the check above stands.
    if (::rename(source.c_str(), target.c_str()) != 0) Fail(errno, "rename " + from + " to", to);
  }
  Changed(source, false);
  Changed(target, true);
}

void PosixFileSystem::Delete(const std::string& name) {
  const std::filesystem::path path = HostPath(name);
  ForgetIfChanged(path.parent_path());
  if (::unlink(path.c_str()) != 0) Fail(errno, "delete", name);
  Changed(path, false);
}

std::vector<std::string> PosixFileSystem::Find(const std::string& pattern) {
  std::vector<std::string> names;
  DIR* d = opendir(dataDir_.c_str());
  if (d == nullptr) Fail(errno, "search", dataDir_.string());
  while (dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (!MatchesDosPattern(entry, pattern)) continue;
    // The entry's type when the directory tells it; a link or an unknown
    // type is looked at.
    if (e->d_type != DT_REG) {
      struct stat st {};
      if (::stat((dataDir_ / entry).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    }
    names.push_back(entry);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

void PosixFileSystem::Empty(const std::string& name) {
  WriteWhole(name, {});
}

void PosixFileSystem::WriteWhole(const std::string& name, std::span<const std::uint8_t> bytes) {
  bool found = false;
  std::filesystem::path path = Resolve(name, found);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    int err = errno;
    std::error_code ec;
    if (err == ENOENT && !std::filesystem::is_directory(path.parent_path(), ec))
      throw DosError(dos::kPathNotFound, "write " + name + ": directory not found");
    Fail(err, "write", name);
  }
  if (!found) Changed(path, true);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      Fail(err, "write", name);
    }
    done += static_cast<std::size_t>(put);
  }
  if (::close(fd) != 0) Fail(errno, "close", name);
}

std::vector<std::uint8_t> PosixFileSystem::ReadWhole(const std::string& name) {
  int fd = ::open(HostPath(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(errno, "read", name);
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      Fail(err, "read", name);
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  ::close(fd);
  return bytes;
}

void PosixFileSystem::MakeFolder(const std::string& name) {
  bool found = false;
  const std::filesystem::path path = Resolve(name, found);
  if (found) return;
  ForgetIfChanged(path.parent_path());
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) Fail(errno, "make folder", name);
  Changed(path, true);
}

void PosixFileSystem::SyncAll() {
  int fd = ::open(dataDir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail(errno, "sync", dataDir_.string());
  int rc = ::syncfs(fd);
  int err = errno;
  if (rc == 0) rc = ::fsync(fd), err = errno;
  ::close(fd);
  if (rc != 0) Fail(err, "sync", dataDir_.string());
}

}  // namespace fm::posix
