/*
 * Appends ZIP records to a byte vector, low byte first, and reads such numbers back. A local
 * header stands before a member's data, a central entry repeats it with the header's offset, and
 * the end record closes the archive. A value that may not fit its 16 or 32-bit field is replaced
 * there by the field's maximum, and the true one goes into a ZIP64 structure, which raises the
 * version needed to 45.
 */
#include "platform/posix/zip_format.h"

#include <algorithm>

namespace fm::posix::zip {
namespace {

// Keeps only the low 16 bits, so Put32 and Put64 can build on it: 0x1234 is written as 34 12.
void Put16(std::vector<std::uint8_t>& out, std::uint64_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint64_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, (v >> 16) & 0xFFFF);
}
void Put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  Put32(out, v & kMax32);
  Put32(out, v >> 32);
}
void PutName(std::vector<std::uint8_t>& out, const std::string& name) {
  out.insert(out.end(), name.begin(), name.end());
}

// Version 2.0 reads stored and deflated members, 4.5 ZIP64; the high byte of
// "made by" is 0, DOS, whose attributes the external field holds.
std::uint16_t VersionNeeded(const EntryFields& e, bool zip64) {
  if (zip64) return 45;
  return e.method == kDeflated ? 20 : 10;
}

bool OffsetNeedsZip64(const EntryFields& e) {
  // The maximum itself counts as too large, because in the header it means "see the extra field".
  return e.localOffset >= kMax32;
}

}  // namespace

std::uint16_t Get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t Get32(const std::uint8_t* p) {
  // The upper half is widened before the shift; as an int, a half of 0x8000 or more would reach
  // the sign bit.
  return Get16(p) | static_cast<std::uint32_t>(Get16(p + 2)) << 16;
}
std::uint64_t Get64(const std::uint8_t* p) {
  return Get32(p) | static_cast<std::uint64_t>(Get32(p + 4)) << 32;
}

DosStamp DosStampOf(std::time_t when) {
  std::tm tm{};
  // The date holds the year in seven bits counted from 1980: earlier times give the default stamp,
  // later ones than 2107 its last moment, 31 December 23:59:58.
  if (::localtime_r(&when, &tm) == nullptr || tm.tm_year < 80) return DosStamp{};
  if (tm.tm_year > 207) {
    return DosStamp{(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
  }
  const int seconds = std::min(tm.tm_sec, 59);  // a leap second
  // 17 May 2024, 13:45:31 gives time 0x6DAF (13, 45, 15: seconds are kept in pairs) and date
  // 0x58B1 (44, 5, 17).
  return DosStamp{
      static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (seconds / 2)),
      static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday)};
}

// Deflate adds at most a few bytes per 4 KiB to data that does not compress
// (the writer stores such blocks), so 16 MiB of room is plenty.
bool NeedsZip64Sizes(std::uint64_t size) {
  return size >= kMax32 - (16u << 20);
}

std::size_t LocalHeaderLength(const EntryFields& e) {
  // Must equal what AppendLocalHeader writes: the 20 are a tag and a length of 2 bytes each and
  // two 8-byte sizes.
  return kLocalHeaderSize + e.name.size() + (e.zip64Sizes ? 20 : 0);
}

void AppendLocalHeader(std::vector<std::uint8_t>& out, const EntryFields& e) {
  Put32(out, kLocalSignature);
  Put16(out, VersionNeeded(e, e.zip64Sizes));
  Put16(out, 0);  // flags: a name in code page bytes, no data descriptor
  Put16(out, e.method);
  Put16(out, e.stamp.time);
  Put16(out, e.stamp.date);
  Put32(out, e.crc);
  Put32(out, e.zip64Sizes ? kMax32 : e.compressedSize);
  Put32(out, e.zip64Sizes ? kMax32 : e.size);
  Put16(out, e.name.size());
  Put16(out, e.zip64Sizes ? 20 : 0);
  PutName(out, e.name);
  if (e.zip64Sizes) {
    Put16(out, 1);
    Put16(out, 16);
    Put64(out, e.size);
    Put64(out, e.compressedSize);
  }
}

void AppendCentralEntry(std::vector<std::uint8_t>& out, const EntryFields& e) {
  const bool offset64 = OffsetNeedsZip64(e);
  // The extra field holds just the values whose header field is at its maximum, sizes before
  // offset. A small member beyond 4 GiB has only the offset: extra is 8, and the length written
  // below is 12 with tag and length.
  const std::size_t extra = (e.zip64Sizes ? 16 : 0) + (offset64 ? 8 : 0);
  const bool zip64 = extra > 0;
  Put32(out, kCentralSignature);
  Put16(out, VersionNeeded(e, zip64));  // made by: DOS, this version
  Put16(out, VersionNeeded(e, zip64));
  Put16(out, 0);
  Put16(out, e.method);
  Put16(out, e.stamp.time);
  Put16(out, e.stamp.date);
  Put32(out, e.crc);
  Put32(out, e.zip64Sizes ? kMax32 : e.compressedSize);
  Put32(out, e.zip64Sizes ? kMax32 : e.size);
  Put16(out, e.name.size());
  Put16(out, zip64 ? extra + 4 : 0);
  Put16(out, 0);  // comment
  Put16(out, 0);  // disk
  Put16(out, 0);  // internal attributes
  Put32(out, kArchiveAttribute);
  Put32(out, offset64 ? kMax32 : e.localOffset);
  PutName(out, e.name);
  if (zip64) {
    Put16(out, 1);
    Put16(out, extra);
    if (e.zip64Sizes) {
      Put64(out, e.size);
      Put64(out, e.compressedSize);
    }
    if (offset64) Put64(out, e.localOffset);
  }
}

void AppendEnd(std::vector<std::uint8_t>& out, std::uint64_t entries, std::uint64_t directoryOffset,
               std::uint64_t directorySize) {
  const bool zip64 = entries >= kMax16 || directoryOffset >= kMax32 || directorySize >= kMax32;
  if (zip64) {
    // The ZIP64 end record has to follow the directory directly, as the locator's offset is
    // computed from that: a directory of 200 bytes at 1000 puts it at 1200.
    const std::uint64_t zip64EndOffset = directoryOffset + directorySize;
    Put32(out, kZip64EndSignature);
    Put64(out, kZip64EndSize - 12);  // the size of what follows this field
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, 0);  // this disk
    Put32(out, 0);  // the directory's disk
    Put64(out, entries);
    Put64(out, entries);
    Put64(out, directorySize);
    Put64(out, directoryOffset);
    Put32(out, kZip64LocatorSignature);
    Put32(out, 0);
    Put64(out, zip64EndOffset);
    Put32(out, 1);  // disks
  }
  Put32(out, kEndSignature);
  Put16(out, 0);
  Put16(out, 0);
  // 70000 entries are written here as 65535, which sends the reader to the full count in the ZIP64
  // record.
  Put16(out, std::min(entries, kMax16));
  Put16(out, std::min(entries, kMax16));
  Put32(out, std::min(directorySize, kMax32));
  Put32(out, std::min(directoryOffset, kMax32));
  Put16(out, 0);
}

}  // namespace fm::posix::zip
