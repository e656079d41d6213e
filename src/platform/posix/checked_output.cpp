/*
 * Writes a file through a 1 MiB buffer, remembering a CRC for each write, and later compares the
 * file with those CRCs. Append gathers bytes, and Write, the one way out to the descriptor,
 * records the stretch. The caller has to fill the room left by Skip, then flush and sync, before
 * CheckOnDisk reads the result back.
 */
#include "platform/posix/checked_output.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos_error.h"
#include "platform/posix/archive_io.h"

namespace fm::posix {
namespace {

constexpr std::size_t kBufferSize = 1 << 20;

[[noreturn]] void Differs(const std::string& name, const std::string& why) {
  throw DosError(dos::kPathFileAccess, "check archive " + name + ": " + why);
}

}  // namespace

CheckedOutput::CheckedOutput(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
  buffer_.reserve(kBufferSize);
}

void CheckedOutput::Append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // Starting from an empty buffer, 2.5 MiB goes out as two full stretches and leaves 0.5 MiB
    // waiting; offset_ counts the waiting bytes too.
    const std::size_t n = std::min(bytes.size(), kBufferSize - buffer_.size());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + n);
    bytes = bytes.subspan(n);
    offset_ += n;
    if (buffer_.size() == kBufferSize) Flush();
  }
}

void CheckedOutput::Skip(std::size_t size) {
  // The waiting bytes belong before the gap, so they go out first; the buffer then starts again
  // past the room left.
  Flush();
  offset_ += size;
  bufferOffset_ = offset_;
}

void CheckedOutput::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  // Bypasses the buffer and leaves offset_ alone, so filling in a header does not move the place
  // of the next Append.
  Write(offset, bytes);
}

void CheckedOutput::Flush() {
  Write(bufferOffset_, buffer_);
  buffer_.clear();
  bufferOffset_ = offset_;
}

void CheckedOutput::Write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  archive_io::WriteAt(fd_, offset, bytes.data(), bytes.size(), name_);
  stretches_.push_back(
      Stretch{offset, bytes.size(), libdeflate_crc32(0, bytes.data(), bytes.size())});
}

void CheckedOutput::CheckOnDisk() {
  // The stretches must cover the file exactly: a gap or an overlap is a
  // fault of the writer that no reading back would show.
  std::sort(stretches_.begin(), stretches_.end(),
            [](const Stretch& a, const Stretch& b) { return a.offset < b.offset; });
  std::uint64_t end = 0;
  for (const Stretch& s : stretches_) {
    if (s.offset != end) Differs(name_, "was not written as one piece");
    end += s.size;
  }
  // Catches bytes still in the buffer, and room at the end that was skipped but not filled.
  if (end != offset_) Differs(name_, "was not written to its end");

  // Pages just synced are clean and can be dropped: the reads below then go
  // to the disk (or the file server), not to what this machine remembers.
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) archive_io::ThrowSystem(errno, "stat", name_);
  if (static_cast<std::uint64_t>(st.st_size) != end) Differs(name_, "has the wrong length");

  std::vector<std::uint8_t> chunk(kBufferSize);
  std::uint64_t at = 0;
  for (const Stretch& s : stretches_) {
    std::uint32_t crc = 0;
    // The stretches are known to be contiguous by now, so `at` simply runs on; one larger than a
    // chunk has its CRC carried from chunk to chunk.
    for (std::uint64_t done = 0; done < s.size;) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(s.size - done, chunk.size()));
      if (archive_io::ReadAt(fd_, at, chunk.data(), n, name_) != n) Differs(name_, "ends early");
      crc = libdeflate_crc32(crc, chunk.data(), n);
      done += n;
      at += n;
    }
    if (crc != s.crc) {
      Differs(name_, "holds other bytes than written at offset " + std::to_string(s.offset));
    }
  }
}

}  // namespace fm::posix
