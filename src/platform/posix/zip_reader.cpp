/*
 * Opening an archive works backwards from the end of the file: the end record, or its ZIP64
 * counterpart, leads to the central directory, which is loaded whole into two parallel vectors
 * sharing one index. Checking and extracting take the same path for a member: its local header is
 * first compared with the directory, then its data is streamed in pieces through an optional sink
 * while length and CRC are tallied. A file whose structure cannot be relied on is refused by
 * exception, whereas damage inside one member comes back as text, so a check can go on to the next
 * member. Every offset and length taken from the file is compared with a known bound before it is
 * used.
 */
#include "platform/posix/zip_reader.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos_error.h"
#include "platform/posix/archive_io.h"
#include "platform/posix/errno_map.h"
#include "platform/posix/zip_format.h"

namespace fm::posix {
namespace {

using zip::Get16;
using zip::Get32;
using zip::Get64;

constexpr std::size_t kPiece = 64 * 1024;
// A directory larger than this is not one the closing wrote (65535 members
// of the longest names take 20 MiB) and is refused rather than held.
constexpr std::uint64_t kLargestDirectory = 64u << 20;

// Replaces each 32-bit field that stands as FFFFFFFF with its value from the
// ZIP64 extra field (id 1) of `extra`; false when that value is missing.
bool ApplyZip64(const std::uint8_t* extra, std::size_t size,
                std::initializer_list<std::uint64_t*> fields) {
  // The bytes the ZIP64 field must hold, 8 for each marked value. With the size and header offset
  // marked but not the compressed size, 16 are needed, and the offset is read right after the
  // size.
  std::size_t needed = 0;
  for (std::uint64_t* f : fields) needed += *f == zip::kMax32 ? 8 : 0;
  if (needed == 0) return true;
  for (std::size_t at = 0; at + 4 <= size;) {
    const std::uint16_t id = Get16(extra + at);
    const std::uint16_t length = Get16(extra + at + 2);
    // A field claiming to run past the extra data ends the search before any of its body is read.
    if (at + 4 + length > size) return false;
    if (id == 1) {
      if (length < needed) return false;
      const std::uint8_t* p = extra + at + 4;
      for (std::uint64_t* f : fields) {
        // An unmarked value has no slot in the field, so p must not advance for it.
        if (*f != zip::kMax32) continue;
        *f = Get64(p);
        p += 8;
      }
      return true;
    }
    at += 4 + length;
  }
  return false;
}

}  // namespace

// Takes ownership of fd. The callers build the reader before reading the directory, so a refusal
// there still closes the descriptor through the destructor.
ZipReader::ZipReader(int fd, std::string label) : fd_(fd), label_(std::move(label)) {}

ZipReader::~ZipReader() {
  ::close(fd_);
}

std::unique_ptr<ZipReader> ZipReader::Open(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, and O_NOCTTY
  // keeps a terminal from becoming the controlling one. Such files get this far and are then
  // turned away by the regular-file test in ReadDirectory.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    const int number =
        err == ENOENT ? DosNumberFor(err, ErrnoContext::File) : archive_io::ArchiveNumberFor(err);
    throw DosError(number, "open archive " + path.string() + ": " + std::strerror(err));
  }
  std::unique_ptr<ZipReader> reader(new ZipReader(fd, path.string()));
  reader->ReadDirectory();
  return reader;
}

std::unique_ptr<ZipReader> ZipReader::OpenDescriptor(int fd, const std::string& label) {
  // The duplicate belongs to the reader, so the caller still has to close its own descriptor and
  // may do so in either order.
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) archive_io::ThrowSystem(errno, "open archive", label);
  std::unique_ptr<ZipReader> reader(new ZipReader(copy, label));
  reader->ReadDirectory();
  return reader;
}

void ZipReader::Refuse(const std::string& why) const {
  throw DosError(dos::kPathFileAccess, "archive " + label_ + " " + why);
}

void ZipReader::ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t size) {
  if (archive_io::ReadAt(fd_, offset, data, size, label_) != size) Refuse("ends early");
}

void ZipReader::ReadDirectory() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) archive_io::ThrowSystem(errno, "stat", label_);
  if (!S_ISREG(st.st_mode)) Refuse("is not a file");
  fileSize_ = static_cast<std::uint64_t>(st.st_size);
  modified_ = st.st_mtime;
  if (fileSize_ < zip::kEndSize) Refuse("is too short to be an archive");

  // The end record is the last thing in the file, but for a comment of at
  // most 65535 bytes.
  const std::size_t tailSize = std::min<std::uint64_t>(fileSize_, zip::kEndSize + 0xFFFF);
  std::vector<std::uint8_t> tail(tailSize);
  ReadAt(fileSize_ - tailSize, tail.data(), tailSize);
  // Searches backwards from the last place a record fits. The signature alone could occur within a
  // comment, so the comment length must also reach exactly to the end of the file: with a 10-byte
  // comment the match is at tailSize - 32, since 32 = 22 + 10.
  std::size_t p = tailSize - zip::kEndSize;
  while (!(Get32(&tail[p]) == zip::kEndSignature &&
           p + zip::kEndSize + Get16(&tail[p + 20]) == tailSize)) {
    if (p == 0) Refuse("has no end record");
    --p;
  }
  const std::uint8_t* end = &tail[p];
  const std::uint64_t endOffset = fileSize_ - tailSize + p;
  std::uint64_t count = Get16(end + 10);
  std::uint64_t directorySize = Get32(end + 12);
  std::uint64_t directoryOffset = Get32(end + 16);
  if (Get16(end + 4) != 0 || Get16(end + 6) != 0 || Get16(end + 8) != count) {
    Refuse("spans several disks");
  }
  // The directory must end at or before this point: the end record, or the ZIP64 end record when
  // there is one.
  std::uint64_t directoryEnd = endOffset;
  // A marker can also be a true value, such as exactly 65535 members. Without a locator in front
  // of the end record the values are therefore taken as they stand.
  const bool marked =
      count == zip::kMax16 || directorySize == zip::kMax32 || directoryOffset == zip::kMax32;
  std::uint8_t locator[zip::kZip64LocatorSize];
  if (marked && endOffset >= zip::kZip64LocatorSize) {
    ReadAt(endOffset - zip::kZip64LocatorSize, locator, sizeof locator);
    if (Get32(locator) == zip::kZip64LocatorSignature) {
      const std::uint64_t at = Get64(locator + 8);
      if (Get32(locator + 4) != 0 || Get32(locator + 16) != 1) Refuse("spans several disks");
      // The first test keeps the subtraction in the second from wrapping below zero. Together they
      // leave room for the whole 56-byte record before the locator.
      if (endOffset < zip::kZip64LocatorSize + zip::kZip64EndSize ||
          at > endOffset - zip::kZip64LocatorSize - zip::kZip64EndSize) {
        Refuse("has its ZIP64 end record out of place");
      }
      std::uint8_t end64[zip::kZip64EndSize];
      ReadAt(at, end64, sizeof end64);
      if (Get32(end64) != zip::kZip64EndSignature) Refuse("has a damaged ZIP64 end record");
      if (Get32(end64 + 16) != 0 || Get32(end64 + 20) != 0 ||
          Get64(end64 + 24) != Get64(end64 + 32)) {
        Refuse("spans several disks");
      }
      count = Get64(end64 + 32);
      directorySize = Get64(end64 + 40);
      directoryOffset = Get64(end64 + 48);
      directoryEnd = at;
    }
  }
  // Compared by subtraction because offset plus size, both 64-bit values from the file, could wrap
  // and seem to fit.
  if (directoryOffset > directoryEnd || directorySize > directoryEnd - directoryOffset) {
    Refuse("has its directory out of place");
  }
  if (directorySize > kLargestDirectory) Refuse("has a directory too large to be read");
  // Each entry takes at least 46 bytes, so this bounds count before the vectors reserve room for
  // it. At the largest directory accepted, 64 MiB, that is 1458888 entries.
  if (count > directorySize / zip::kCentralEntrySize) Refuse("has a directory too short");

  std::vector<std::uint8_t> directory(directorySize);
  ReadAt(directoryOffset, directory.data(), directory.size());
  directoryOffset_ = directoryOffset;
  std::size_t at = 0;
  members_.reserve(count);
  entries_.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t left = directory.size() - at;
    const std::uint8_t* e = directory.data() + at;
    if (left < zip::kCentralEntrySize || Get32(e) != zip::kCentralSignature) {
      Refuse("has a damaged directory at entry " + std::to_string(i + 1));
    }
    const std::size_t nameLength = Get16(e + 28);
    const std::size_t extraLength = Get16(e + 30);
    const std::size_t entryLength =
        zip::kCentralEntrySize + nameLength + extraLength + Get16(e + 32);
    // The name, extra field and comment are known to lie within the directory only after this
    // test, so nothing beyond the fixed 46 bytes is used before it.
    if (entryLength > left) Refuse("has a damaged directory at entry " + std::to_string(i + 1));
    ArchiveMember m;
    m.name.assign(reinterpret_cast<const char*>(e + zip::kCentralEntrySize), nameLength);
    m.dosTime = Get16(e + 12);
    m.dosDate = Get16(e + 14);
    m.crc = Get32(e + 16);
    Entry entry;
    entry.flags = Get16(e + 8);
    entry.method = Get16(e + 10);
    entry.compressedSize = Get32(e + 20);
    m.size = Get32(e + 24);
    entry.localOffset = Get32(e + 42);
    if (Get16(e + 34) != 0) Refuse("spans several disks");
    // The order of this list is the order of the values in the extra field, uncompressed size
    // first, and must not change.
    if (!ApplyZip64(e + zip::kCentralEntrySize + nameLength, extraLength,
                    {&m.size, &entry.compressedSize, &entry.localOffset})) {
      Refuse("lacks the ZIP64 sizes of " + m.name);
    }
    // Both vectors grow together, which keeps one index valid for both.
    members_.push_back(std::move(m));
    entries_.push_back(entry);
    at += entryLength;
  }
  if (at != directory.size()) Refuse("has more in its directory than its members");
}

std::optional<std::uint64_t> ZipReader::DataOffset(std::size_t index, std::string& why) {
  const ArchiveMember& m = members_.at(index);
  const Entry& e = entries_.at(index);
  std::uint8_t h[zip::kLocalHeaderSize];
  // Local headers lie before the directory, so the directory's offset is the upper bound here and
  // for the data below.
  if (e.localOffset > directoryOffset_ || directoryOffset_ - e.localOffset < sizeof h) {
    why = "has its local header outside the archive";
    return std::nullopt;
  }
  ReadAt(e.localOffset, h, sizeof h);
  const std::size_t nameLength = Get16(h + 26);
  const std::size_t extraLength = Get16(h + 28);
  const std::uint64_t start = e.localOffset + sizeof h + nameLength + extraLength;
  // Checking start first keeps the name and extra field about to be read within the space before
  // the directory.
  if (Get32(h) != zip::kLocalSignature || start > directoryOffset_) {
    why = "has a damaged local header";
    return std::nullopt;
  }
  std::vector<std::uint8_t> nameAndExtra(nameLength + extraLength);
  ReadAt(e.localOffset + sizeof h, nameAndExtra.data(), nameAndExtra.size());
  if (std::string(nameAndExtra.begin(), nameAndExtra.begin() + nameLength) != m.name ||
      Get16(h + 8) != e.method) {
    why = "has a local header that disagrees with the directory";
    return std::nullopt;
  }
  // With a data descriptor the local header may leave CRC and sizes out.
  if ((e.flags & 8) == 0) {
    std::uint64_t compressed = Get32(h + 18);
    std::uint64_t size = Get32(h + 22);
    // The local header may use ZIP64 where the directory does not, so markers are resolved first
    // and the real values compared.
    if (!ApplyZip64(nameAndExtra.data() + nameLength, extraLength, {&size, &compressed}) ||
        Get32(h + 14) != m.crc || compressed != e.compressedSize || size != m.size) {
      why = "has a local header that disagrees with the directory";
      return std::nullopt;
    }
  }
  // Cannot wrap, as start was found to be no greater than directoryOffset_.
  if (e.compressedSize > directoryOffset_ - start) {
    why = "runs into the archive's directory";
    return std::nullopt;
  }
  return start;
}

// Damage is returned, but a failed read or an exception from the sink passes through to the
// caller. The sink receives pieces before the CRC is known, so what it was given counts as whole
// only once the result is empty.
std::string ZipReader::ReadMember(std::size_t index, const ArchiveSink* sink) {
  std::string why;
  const std::optional<std::uint64_t> start = DataOffset(index, why);
  if (!start) return why;
  const ArchiveMember& m = members_[index];
  const Entry& e = entries_[index];
  if (e.flags & 1) return "is encrypted";
  if (e.method != zip::kStored && e.method != zip::kDeflated) {
    return "is compressed with method " + std::to_string(e.method) + ", which cannot be read";
  }
  if (e.method == zip::kStored && e.compressedSize != m.size) return "is stored with two sizes";

  std::vector<std::uint8_t> in(kPiece);
  std::vector<std::uint8_t> out(kPiece);
  std::uint64_t offset = *start;
  std::uint64_t left = e.compressedSize;
  std::uint64_t produced = 0;
  std::uint32_t crc = 0;
  // Refuses a piece that would exceed the declared size before the sink sees it. For a member of
  // 100000 bytes, 65536 are accepted first, then at most 34464 more.
  auto take = [&](const std::uint8_t* data, std::size_t size) -> bool {
    if (size > m.size - produced) return false;
    produced += size;
    crc = libdeflate_crc32(crc, data, size);
    if (sink != nullptr && size > 0) (*sink)(std::span<const std::uint8_t>(data, size));
    return true;
  };
  auto fill = [&]() -> std::size_t {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece));
    ReadAt(offset, in.data(), n);
    offset += n;
    left -= n;
    return n;
  };

  if (e.method == zip::kStored) {
    // The result of take needs no test here: the two sizes were found equal above, so the pieces
    // add up to exactly m.size.
    while (left > 0) {
      const std::size_t n = fill();
      take(in.data(), n);
    }
  } else {
    z_stream z{};
    // Negative window bits select raw deflate, which is how ZIP stores it, without the zlib header
    // and checksum. 15 allows the full 32 KiB window.
    if (inflateInit2(&z, -15) != Z_OK) throw std::bad_alloc();
    // Releases the inflate state on each early return below, and also when a read or the sink
    // throws.
    std::unique_ptr<z_stream, decltype(&inflateEnd)> done(&z, &inflateEnd);
    for (;;) {
      // Refilled only when used up, because fill overwrites the buffer from its start.
      if (z.avail_in == 0 && left > 0) {
        z.avail_in = static_cast<uInt>(fill());
        z.next_in = in.data();
      }
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      const int result = inflate(&z, Z_NO_FLUSH);
      // Taken before the result is examined, since the call that ends the stream may also deliver
      // its last bytes.
      if (!take(out.data(), out.size() - z.avail_out)) return "inflates to more than its size";
      if (result == Z_STREAM_END) break;
      // Z_BUF_ERROR means only that no progress was possible. It is damage when no input remains
      // to be fed; otherwise the loop goes round again.
      if (result == Z_BUF_ERROR && z.avail_in == 0 && left == 0) return "is cut short";
      if (result != Z_OK && result != Z_BUF_ERROR) return "does not inflate";
    }
    // The stream must end exactly where the compressed size says, with nothing left in the buffer
    // or unread in the file.
    if (z.avail_in != 0 || left != 0) return "has bytes past the end of its data";
  }
  if (produced != m.size) return "is shorter than its size";
  if (crc != m.crc) return "fails its CRC";
  return "";
}

// A null sink makes ReadMember do all its tests without passing the data on. Damaged members are
// listed in directory order, and an empty list means each one read back whole.
std::vector<ArchiveDamage> ZipReader::Check() {
  std::vector<ArchiveDamage> damage;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    std::string what = ReadMember(i, nullptr);
    if (!what.empty()) damage.push_back(ArchiveDamage{members_[i].name, std::move(what)});
  }
  return damage;
}

// The index counts from 0, the message from 1. Damage that Check would list is thrown here,
// possibly after the sink has already received part of the member.
void ZipReader::Extract(std::size_t index, const ArchiveSink& sink) {
  if (index >= members_.size()) Refuse("has no member " + std::to_string(index + 1));
  const std::string what = ReadMember(index, &sink);
  if (!what.empty()) Refuse("member " + members_[index].name + " " + what);
}

}  // namespace fm::posix
