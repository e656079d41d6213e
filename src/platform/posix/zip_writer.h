// Writes the safety archive of a data directory: every data file (see
// data_file_listing.h) deflated on several threads, written in order under a
// temporary name, synced, checked, then renamed over the previous archive and
// the directory synced. The previous archive stays as it was until the new
// one is whole.
//
// What the check proves, and how it stays cheap: every deflated block is
// inflated again in memory as soon as it is made and compared with the bytes
// it came from, on the thread that made it (so each member inflates to the
// bytes read, whose CRC is the member's); once synced, the file is read back
// from the disk, not from the cache, and compared stretch by stretch with the
// CRC of what was written (so the disk holds those bytes); and its directory
// is read back and found to describe every member as written.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/posix/archive_hooks.h"

namespace fm::posix {

// Where the time went, for the benchmark.
struct ArchiveWriteStats {
  unsigned threads = 0;
  double list = 0;          // listing the data files
  double write = 0;         // reading, deflating and writing, wall time
  double inflateCheck = 0;  // inflating every block again, summed over the threads
  double sync = 0;          // syncing the temporary archive
  double readBack = 0;      // reading it back from the disk and checking its directory
  double replace = 0;       // renaming it and syncing the directory
  std::uint64_t dataBytes = 0;
  std::uint64_t archiveBytes = 0;
};

struct ArchiveWriteOptions {
  // The threads that deflate; 0: one per processor, at most 8.
  unsigned threads = 0;
  // A test's steps and the flushes it is told of; those of the kept copy too.
  ArchiveHooks hooks;
  // Called on a thread that reads, before it opens data file `member`
  // (from 1) to read `bytes` of it; several threads at once (for a model of
  // a share's round trips).
  std::function<void(std::size_t member, std::uint64_t bytes)> beforeRead;
  ArchiveWriteStats* stats = nullptr;
  // False: ZipArchive writes the archive within Begin, for a test that
  // counts every operation on the disk in one order.
  bool inBackground = true;
};

// Writes `archiveName` in `dataDir`, of the data files and of the files
// named `besides` that are there, and returns its members in the order
// stored. Throws DosError (61 disk full, 57 device I/O, 75 any other
// failure), the previous archive left as it was and the temporary file
// removed; when `cancel` turns true the work stops the same way, throwing
// DeflatePipeline::Cancelled.
std::vector<ArchiveMember> WriteSafetyArchive(const std::filesystem::path& dataDir,
                                              const std::string& archiveName,
                                              const std::vector<std::string>& besides = {},
                                              const ArchiveWriteOptions& options = {},
                                              const std::atomic<bool>* cancel = nullptr);

}  // namespace fm::posix
