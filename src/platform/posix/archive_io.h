// What the safety archive's writer and reader share of the system: open
// files that close themselves, whole reads and writes at an offset, and the
// three DOS numbers an archive failure comes down to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace fm::posix::archive_io {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd();
  int get() const { return fd_; }
  // Closes now, so that the error of a close is seen: throws DosError.
  void Close(const std::string& name);

 private:
  int fd_;
};

// The closing can only tell the user that the disk is full (61), that the
// device failed (57), or that the archive could not be made (75).
int ArchiveNumberFor(int err);
[[noreturn]] void ThrowSystem(int err, const std::string& operation, const std::string& name);

// Reads up to `size` bytes at `offset`, fewer only at the end of the file.
std::size_t ReadAt(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t size,
                   const std::string& name);
void WriteAt(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t size,
             const std::string& name);

// DOS names: equal whatever the letter case.
bool EqualIgnoringCase(const std::string& a, const std::string& b);

}  // namespace fm::posix::archive_io
