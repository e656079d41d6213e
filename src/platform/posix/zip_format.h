// The byte layout of the safety archive, shared by its writer and its reader:
// a classic ZIP, little-endian throughout.
//
//   local header   30 bytes + name + extra, then the member's data
//     0 signature 50 4B 03 04      14 CRC-32
//     4 version needed             18 compressed size    (FFFFFFFF: ZIP64)
//     6 flags (bit 11: UTF-8 name) 22 uncompressed size  (FFFFFFFF: ZIP64)
//     8 method (0 stored, 8 deflated)  26 name length
//    10 DOS time, 12 DOS date      28 extra length
//   central entry  46 bytes + name + extra + comment, one per member, in order
//     0 signature 50 4B 01 02, 4 made by (high byte 0: DOS), then the local
//     header's fields from "version needed" on, 32 comment length, 34 disk,
//     36 internal attributes, 38 external attributes (0x20: archive bit),
//     42 offset of the local header (FFFFFFFF: ZIP64)
//   end record     22 bytes: 50 4B 05 06, disk 0, disk 0, entries on this
//     disk, entries, directory size, directory offset, comment length
// The ZIP64 extra field (id 1) carries, in this order, only the values that
// stand as FFFFFFFF: uncompressed size, compressed size, header offset. A
// ZIP64 end record and its locator precede the end record when the member
// count or the directory's place does not fit it. Sizes and CRC are always in
// the local header (no data descriptors).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace fm::posix::zip {

inline constexpr std::uint32_t kLocalSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralSignature = 0x02014b50;
inline constexpr std::uint32_t kEndSignature = 0x06054b50;
inline constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralEntrySize = 46;
inline constexpr std::size_t kEndSize = 22;
inline constexpr std::size_t kZip64EndSize = 56;
inline constexpr std::size_t kZip64LocatorSize = 20;
inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kDeflated = 8;
inline constexpr std::uint16_t kUtf8NameFlag = 0x800;
inline constexpr std::uint32_t kArchiveAttribute = 0x20;
inline constexpr std::uint64_t kMax32 = 0xFFFFFFFF;
inline constexpr std::uint64_t kMax16 = 0xFFFF;

std::uint16_t Get16(const std::uint8_t* p);
std::uint32_t Get32(const std::uint8_t* p);
std::uint64_t Get64(const std::uint8_t* p);

// DOS date and time in local time: 2-second steps, nothing before
// 1980-01-01 00:00:00 and nothing after 2107-12-31 23:59:58.
struct DosStamp {
  std::uint16_t time = 0;
  std::uint16_t date = (1 << 5) | 1;
};
DosStamp DosStampOf(std::time_t when);

// One member as the writer puts it into both headers.
struct EntryFields {
  std::string name;  // bytes as stored
  std::uint16_t method = kStored;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  DosStamp stamp;
  std::uint64_t localOffset = 0;
  // The local header carries ZIP64 sizes; decided before the data is
  // compressed, so only from the uncompressed size.
  bool zip64Sizes = false;
};

// Whether a member of `size` bytes needs ZIP64 sizes: its compressed size,
// a little more than `size` at worst, must fit in 32 bits otherwise.
bool NeedsZip64Sizes(std::uint64_t size);
std::size_t LocalHeaderLength(const EntryFields& entry);
void AppendLocalHeader(std::vector<std::uint8_t>& out, const EntryFields& entry);
void AppendCentralEntry(std::vector<std::uint8_t>& out, const EntryFields& entry);
// The end record, preceded by the ZIP64 end record and locator when needed.
void AppendEnd(std::vector<std::uint8_t>& out, std::uint64_t entries, std::uint64_t directoryOffset,
               std::uint64_t directorySize);

}  // namespace fm::posix::zip
