/*
 * Writes data files uncompressed into one ZIP, reading each in a single pass. A file's data goes
 * in first, behind room left for its local header, and the header follows once the CRC is known.
 * The central directory and the end record close the archive.
 */
#include "stored_zip.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/posix/archive_io.h"
#include "platform/posix/zip_format.h"

namespace fm::bench {

void WriteStoredZip(int dirFd, const std::vector<posix::DataFile>& files, int outFd) {
  std::vector<std::uint8_t> buffer(1 << 20), bytes;
  std::vector<posix::zip::EntryFields> entries;
  std::uint64_t offset = 0;
  for (const posix::DataFile& f : files) {
    posix::zip::EntryFields e;
    e.name = f.name;
    e.size = e.compressedSize = f.size;
    e.localOffset = offset;
    e.zip64Sizes = posix::zip::NeedsZip64Sizes(f.size);
    posix::archive_io::Fd in(::openat(dirFd, f.name.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
      std::fprintf(stderr, "cannot read %s\n", f.name.c_str());
      std::exit(1);
    }
    // The header's length depends on the fields set above, not on the CRC, so the place of the
    // data is known beforehand.
    std::uint64_t at = offset + posix::zip::LocalHeaderLength(e);
    for (ssize_t n; (n = ::read(in.get(), buffer.data(), buffer.size())) > 0;) {
      e.crc = libdeflate_crc32(e.crc, buffer.data(), static_cast<std::size_t>(n));
      posix::archive_io::WriteAt(outFd, at, buffer.data(), static_cast<std::size_t>(n), "zip");
      at += static_cast<std::uint64_t>(n);
    }
    bytes.clear();
    posix::zip::AppendLocalHeader(bytes, e);
    posix::archive_io::WriteAt(outFd, offset, bytes.data(), bytes.size(), "zip");
    offset = at;
    entries.push_back(e);
  }
  bytes.clear();
  for (const auto& e : entries) posix::zip::AppendCentralEntry(bytes, e);
  // `bytes` holds just the central entries here, so its size is the directory's; `offset`, past
  // the last file, is where the directory starts.
  posix::zip::AppendEnd(bytes, entries.size(), offset, bytes.size());
  posix::archive_io::WriteAt(outFd, offset, bytes.data(), bytes.size(), "zip");
}

}  // namespace fm::bench
