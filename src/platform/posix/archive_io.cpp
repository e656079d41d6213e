/*
 * Wraps the raw descriptor calls so that a failure surfaces as a DosError and a partial transfer
 * is carried on. ReadAt and WriteAt repeat short and interrupted calls, and hand other failures to
 * ThrowSystem, where ArchiveNumberFor reduces errno to one of three numbers. An Fd owns its
 * descriptor, with -1 meaning that it holds none.
 */
#include "platform/posix/archive_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos_error.h"
#include "platform/posix/errno_map.h"

namespace fm::posix::archive_io {

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

void Fd::Close(const std::string& name) {
  // The descriptor is given up before the result is looked at, so the destructor does not close it
  // again after a failure, when the number may already belong to another open file.
  if (::close(std::exchange(fd_, -1)) != 0) ThrowSystem(errno, "close", name);
}

int ArchiveNumberFor(int err) {
  const int number = DosNumberFor(err, ErrnoContext::File);
  if (number == dos::kDiskFull || number == dos::kDeviceIo) return number;
  return dos::kPathFileAccess;
}

void ThrowSystem(int err, const std::string& operation, const std::string& name) {
  throw DosError(ArchiveNumberFor(err), operation + " " + name + ": " + std::strerror(err));
}

std::size_t ReadAt(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t size,
                   const std::string& name) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowSystem(errno, "read", name);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void WriteAt(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t size,
             const std::string& name) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowSystem(errno, "write", name);
    }
    // A write that takes nothing has met the end of the disk's room.
    if (n == 0) ThrowSystem(ENOSPC, "write", name);
    done += static_cast<std::size_t>(n);
  }
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  // Folds A to Z whatever the locale; bytes from 0x80 up must match exactly.
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace fm::posix::archive_io
