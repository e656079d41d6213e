// The archive file as it is written: bytes appended through a buffer, room
// left for a header and filled in later, and the CRC of every stretch that
// went to the file, so that the file can be read back from the disk once it
// is synced and compared, stretch by stretch, with what was written.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fm::posix {

class CheckedOutput {
 public:
  CheckedOutput(int fd, std::string name);

  std::uint64_t Offset() const { return offset_; }
  void Append(std::span<const std::uint8_t> bytes);
  // Leaves `size` bytes of room at Offset(), to be written with WriteAt.
  void Skip(std::size_t size);
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  void Flush();

  // Once everything is flushed and synced: drops the file's cached pages, so
  // that what follows reads what the disk holds, and reads it all back.
  // Throws DosError 75 when a byte differs from what was written, or when
  // the file is longer or shorter.
  void CheckOnDisk();

 private:
  struct Stretch {
    std::uint64_t offset;
    std::uint64_t size;
    std::uint32_t crc;
  };
  void Write(std::uint64_t offset, std::span<const std::uint8_t> bytes);

  int fd_;
  std::string name_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t bufferOffset_ = 0;  // where the buffer's first byte goes
  std::uint64_t offset_ = 0;
  std::vector<Stretch> stretches_;
};

}  // namespace fm::posix
