#include "platform/posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/dos_error.h"
#include "platform/posix/errno_map.h"
#include "platform/request_pool.h"

namespace fm::posix {

namespace {

[[noreturn]] void Fail(int err, const std::string& operation, const std::string& name) {
  ThrowErrno(err, ErrnoContext::File, operation, name);
}

int Errno(int rc) {
  return rc == 0 ? 0 : errno;
}

}  // namespace

PosixFileSystem::PosixFileSystem(std::filesystem::path dataDir, std::filesystem::path driveRoot,
                                 PosixOptions options)
    : names_(std::move(dataDir), std::move(driveRoot), options.changeNotices),
      networkShare_(names_.DataDirFd() != AT_FDCWD && OnNetworkShare(names_.DataDirFd())),
      durability_(std::make_shared<Durability>()) {
  durability_->onFlush = std::move(options.onFlush);
  durability_->eachFile = options.flush == FlushPolicy::EachFile ||
                          (options.flush == FlushPolicy::Detect && networkShare_);
}

int PosixFileSystem::OnName(Held& held, Place& place, const std::function<int(const Place&)>& op,
                            bool holdAfter) {
  const std::string written = place.leaf;
  const auto known = names_.WhatWeKnow(place);
  if (known == DosNames::Known::Absent) return ENOENT;
  // The spelling this program knows, else as written; when that is not
  // there (another PC may have changed it since), as the directory lists it.
  // The host is asked without the names' lock, so that other threads' calls
  // are under way meanwhile.
  const auto unheld = [&](const Place& p) {
    held.unlock();
    const int err = op(p);
    if (err != 0 || holdAfter) held.lock();
    return err;
  };
  int err = unheld(place);
  if (err != ENOENT) return err;
  const std::string tried = place.leaf;
  if (names_.LookUp(place) && place.leaf != tried) err = unheld(place);
  if (err == ENOENT) place.leaf = written;
  return err;
}

int PosixFileSystem::Create(Held& held, Place& place, int flags, const std::string& name) {
  if (!place.dirFound) throw DosError(dos::kPathNotFound, "create " + name + ": no such directory");
  held.unlock();
  int fd = ::openat(place.dirFd, place.At().c_str(), flags | O_CREAT | O_EXCL, 0666);
  const int err = errno;
  held.lock();
  errno = err;
  if (fd >= 0) {
    Changed(place);
    names_.Created(place);
    return fd;
  }
  if (errno == ENOENT) throw DosError(dos::kPathNotFound, "create " + name + ": no such directory");
  // Another program made it meanwhile, under the same spelling.
  if (errno == EEXIST) fd = ::openat(place.dirFd, place.At().c_str(), flags);
  if (fd < 0) Fail(errno, "create", name);
  return fd;
}

void PosixFileSystem::Changed(const Place& place) {
  if (durability_->eachFile) changedDirs_.insert(place.dir);
}

std::unique_ptr<RecordFile> PosixFileSystem::Open(const std::string& name, int recordLength,
                                                  ShareMode mode, bool keepAcrossExec) {
  Held held(namesMutex_);
  names_.Begin();
  Place place = names_.Split(name);
  // Without waiting: another program's hold on the file (sole_open.h) is
  // 70 at once, tried again like a lock, instead of an open that stops
  // the closing until the hold ends.
  const int flags = (keepAcrossExec ? 0 : O_CLOEXEC) | O_NONBLOCK;
  int fd = -1;
  bool writable = true;
  // Once open, nothing more is done under the names' lock: the threads
  // opening files side by side take it once each.
  int err = OnName(
      held, place,
      [&](const Place& p) {
        fd = ::openat(p.dirFd, p.At().c_str(), O_RDWR | flags);
        if (fd >= 0) return 0;
        const int refused = errno;
        if (refused != EACCES && refused != EROFS && refused != EPERM) return refused;
        // A file we may only read is opened for reading; it refuses writes and
        // write locks with 75, as a read-only disk does.
        fd = ::openat(p.dirFd, p.At().c_str(), O_RDONLY | flags);
        if (fd < 0) return refused;
        writable = false;
        return 0;
      },
      /*holdAfter=*/false);
  if (err == ENOENT)
    fd = Create(held, place, O_RDWR | flags, name);
  else if (err != 0)
    Fail(err, "open", name);
  if (held.owns_lock()) held.unlock();
  if (!writable && mode == ShareMode::Exclusive) {
    ::close(fd);
    throw DosError(dos::kPathFileAccess, "open exclusive " + name + ": may only be read");
  }
  struct flock marker {};
  marker.l_type = mode == ShareMode::Exclusive ? F_WRLCK : F_RDLCK;
  marker.l_whence = SEEK_SET;
  marker.l_start = kShareMarker;
  marker.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &marker) != 0) {
    err = errno;
    ::close(fd);
    ThrowErrno(err, ErrnoContext::Lock,
               mode == ShareMode::Exclusive ? "open exclusive" : "open shared", name);
  }
  const bool exclusive = mode == ShareMode::Exclusive;
  auto file =
      std::make_unique<PosixRecordFile>(fd, name, recordLength, writable, durability_, exclusive,
                                        networkShare_ ? "on a network share" : "");
  if (exclusive) file->ProveAlone();
  return file;
}

bool PosixFileSystem::Exists(const std::string& name) {
  Held held(namesMutex_);
  names_.Begin();
  Place place = names_.Split(name);
  // On a local disk the listing kept up by the kernel's notices answers
  // without a call to the host.
  if (auto listed = names_.ExistsByListing(place)) return *listed;
  struct stat st {};
  return OnName(held, place, [&](const Place& p) {
           return Errno(::fstatat(p.dirFd, p.At().c_str(), &st, 0));
         }) == 0;
}

std::int64_t PosixFileSystem::Length(const std::string& name) {
  Held held(namesMutex_);
  names_.Begin();
  Place place = names_.Split(name);
  struct stat st {};
  const int err = OnName(held, place, [&](const Place& p) {
    return Errno(::fstatat(p.dirFd, p.At().c_str(), &st, 0));
  });
  if (err != 0) Fail(err, "stat", name);
  return st.st_size;
}

void PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  Held held(namesMutex_);
  names_.Begin();
  Place source = names_.Split(from);
  Place target = names_.Split(to);
  auto renamed = [&](const Place& p) {
    if (::renameat2(p.dirFd, p.At().c_str(), target.dirFd, target.At().c_str(), RENAME_NOREPLACE) ==
        0)
      return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the no-replace flag: the target is looked at
    // first, which leaves a moment for another PC to create it.
    struct stat st {};
    if (::fstatat(target.dirFd, target.At().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return Errno(::renameat(p.dirFd, p.At().c_str(), target.dirFd, target.At().c_str()));
  };
  // The target in another letter case is 58 too (a missing source first
  // 53); the no-replace flag only sees the spelling it is given.
  const auto known = names_.WhatWeKnow(target);
  int err = known == DosNames::Known::Present ||
                    (known == DosNames::Known::Nothing && names_.LookUp(target))
                ? EEXIST
                : OnName(held, source, renamed);
  if (err == EEXIST) {
    struct stat st {};
    if (OnName(held, source, [&](const Place& p) {
          return Errno(::fstatat(p.dirFd, p.At().c_str(), &st, AT_SYMLINK_NOFOLLOW));
        }) == ENOENT)
      err = ENOENT;
  }
  if (err != 0) Fail(err, "rename " + from + " to", to);
  names_.Removed(source);
  names_.Created(target);
  Changed(source);
  Changed(target);
}

void PosixFileSystem::Replace(const std::string& from, const std::string& to) {
  Held held(namesMutex_);
  names_.Begin();
  Place source = names_.Split(from);
  Place target = names_.Split(to);
  // Onto the spelling the directory has, so that no second letter case of
  // the name is made.
  if (names_.WhatWeKnow(target) == DosNames::Known::Nothing) names_.LookUp(target);
  const int err = OnName(held, source, [&](const Place& p) {
    return Errno(::renameat(p.dirFd, p.At().c_str(), target.dirFd, target.At().c_str()));
  });
  if (err != 0) Fail(err, "replace " + to + " by", from);
  names_.Removed(source);
  names_.Created(target);
  Changed(source);
  Changed(target);
}

void PosixFileSystem::Delete(const std::string& name) {
  Held held(namesMutex_);
  names_.Begin();
  Place place = names_.Split(name);
  const int err = OnName(
      held, place, [](const Place& p) { return Errno(::unlinkat(p.dirFd, p.At().c_str(), 0)); });
  if (err != 0) Fail(err, "delete", name);
  names_.Removed(place);
  Changed(place);
}

void PosixFileSystem::DeleteEach(const std::vector<std::string>& names) {
  // The names are looked up here, and the listing told afterwards: only the
  // unlinks themselves run side by side.
  struct Deletion {
    const std::string* name;
    Place place;
    std::string at;
    int err = 0;
  };
  std::vector<Deletion> deletions;
  deletions.reserve(names.size());
  Held held(namesMutex_);
  for (const std::string& name : names) {
    names_.Begin();
    Place place = names_.Split(name);
    if (names_.WhatWeKnow(place) == DosNames::Known::Absent) continue;
    std::string at = place.At();
    deletions.push_back({&name, std::move(place), std::move(at)});
  }
  // An unlink waits for what the disk does with the freed blocks (a disk
  // mounted with discard waits for the device) outside the directory's
  // lock, so a few at once overlap those waits: as many as the closing keeps
  // requests in flight on a local disk (eight took the previous versions of
  // the large pharmacy's 2,000 agreements in about 0.17 s, four in 0.22 s).
  constexpr std::size_t kPerThread = 64, kThreads = kRequestsOnLocalDisk;
  const std::size_t threads = std::min(kThreads, deletions.size() / kPerThread);
  std::atomic<std::size_t> next{0};
  auto unlinkSome = [&] {
    for (std::size_t i; (i = next++) < deletions.size();)
      deletions[i].err = Errno(::unlinkat(deletions[i].place.dirFd, deletions[i].at.c_str(), 0));
  };
  held.unlock();
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(unlinkSome);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: fewer do it
    }
  }
  unlinkSome();
  for (std::thread& helper : helpers) helper.join();
  held.lock();

  int failure = 0;
  std::string failed;
  for (Deletion& d : deletions) {
    // Not under the name as written: under the spelling the directory has,
    // if it has the file at all.
    if (d.err == ENOENT) {
      names_.Begin();
      d.err = OnName(held, d.place,
                     [](const Place& p) { return Errno(::unlinkat(p.dirFd, p.At().c_str(), 0)); });
      if (d.err == ENOENT) d.err = 0;
    }
    if (d.err == 0) {
      names_.Removed(d.place);
      Changed(d.place);
    } else if (failure == 0) {
      failure = d.err;
      failed = *d.name;
    }
  }
  if (failure != 0) Fail(failure, "delete", failed);
}

std::vector<std::string> PosixFileSystem::Find(const std::string& pattern) {
  Held held(namesMutex_);
  names_.Begin();
  return names_.Find(pattern);
}

std::vector<FoundLink> PosixFileSystem::FindLinks(const std::string& pattern) {
  names_.Begin();
  return names_.FindLinks(pattern);
}

void PosixFileSystem::Empty(const std::string& name) {
  WriteWhole(name, {});
}

void PosixFileSystem::WriteWhole(const std::string& name, std::span<const std::uint8_t> bytes) {
  Held held(namesMutex_);
  names_.Begin();
  Place place = names_.Split(name);
  int fd = -1;
  const int err = OnName(held, place, [&](const Place& p) {
    fd = ::openat(p.dirFd, p.At().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK);
    return fd >= 0 ? 0 : errno;
  });
  if (err == ENOENT)
    fd = Create(held, place, O_WRONLY | O_CLOEXEC | O_NONBLOCK, name);
  else if (err != 0)
    Fail(err, "write", name);
  held.unlock();
  auto failed = [&](const char* what) {
    const int e = errno;
    ::close(fd);
    ThrowErrno(e, ErrnoContext::FileIo, what, name);
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      failed("write");
    }
    done += static_cast<std::size_t>(put);
  }
  if (durability_->eachFile) {
    if (::fsync(fd) != 0) failed("flush");
    durability_->Told("fsync " + name, fd);
  }
  if (::close(fd) != 0 && errno != EINTR) ThrowErrno(errno, ErrnoContext::FileIo, "close", name);
}

std::vector<std::uint8_t> PosixFileSystem::ReadWhole(const std::string& name) {
  Held held(namesMutex_);
  names_.Begin();
  Place place = names_.Split(name);
  int fd = -1;
  const int err = OnName(held, place, [&](const Place& p) {
    fd = ::openat(p.dirFd, p.At().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    return fd >= 0 ? 0 : errno;
  });
  if (err != 0) Fail(err, "read", name);
  held.unlock();
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int e = errno;
      ::close(fd);
      ThrowErrno(e, ErrnoContext::FileIo, "read", name);
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  ::close(fd);  // nothing was written through it that a failure could lose
  return bytes;
}

void PosixFileSystem::MakeFolder(const std::string& name) {
  Held held(namesMutex_);
  names_.Begin();
  Place place = names_.Split(name);
  if (!place.dirFound)
    throw DosError(dos::kPathNotFound, "make folder " + name + ": no such directory");
  struct stat st {};
  const int err = OnName(held, place, [&](const Place& p) {
    return Errno(::fstatat(p.dirFd, p.At().c_str(), &st, 0));
  });
  if (err == 0 && S_ISDIR(st.st_mode)) return;
  if (err == 0) Fail(EEXIST, "make folder", name);
  if (::mkdirat(place.dirFd, place.At().c_str(), 0777) != 0 && errno != EEXIST)
    Fail(errno, "make folder", name);
  names_.Created(place, DT_DIR);
  Changed(place);
}

void PosixFileSystem::SyncAll() {
  Held held(namesMutex_);
  if (durability_->eachFile) {
    for (PosixRecordFile* file : durability_->Unflushed()) file->FlushIfWritten();
    changedDirs_.insert(DataDir());
  }
  // One syncfs flushes the whole local disk; a share gets an fsync of each
  // directory this program changed.
  auto flush = [&](const std::filesystem::path& dir, const char* call, int (*sync)(int)) {
    const bool kept = dir == DataDir() && names_.DataDirFd() != AT_FDCWD;
    const int fd =
        kept ? names_.DataDirFd() : ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) ThrowErrno(errno, ErrnoContext::File, "sync", dir.string());
    const int rc = sync(fd);
    const int err = errno;
    if (rc == 0) durability_->Told(call + (durability_->eachFile ? " " + dir.string() : ""), fd);
    if (!kept) ::close(fd);
    if (rc != 0) ThrowErrno(err, ErrnoContext::FileIo, "sync", dir.string());
  };
  if (!durability_->eachFile) return flush(DataDir(), "syncfs", ::syncfs);
  for (auto it = changedDirs_.begin(); it != changedDirs_.end(); it = changedDirs_.erase(it))
    flush(*it, "fsync directory", ::fsync);
}

std::filesystem::path PosixFileSystem::HostPath(const std::string& name) {
  Held held(namesMutex_);
  names_.Begin();
  Place place = names_.Split(name);
  struct stat st {};
  OnName(held, place, [&](const Place& p) {
    return Errno(::fstatat(p.dirFd, p.At().c_str(), &st, AT_SYMLINK_NOFOLLOW));
  });
  return place.Path();
}

}  // namespace fm::posix
