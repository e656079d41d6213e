// The safety archive of a data directory held in a MemoryFileSystem, for the
// fuzz targets and tests that run whole closings in memory: the same ZIP as
// the host's writer makes (zip_format.h; each member deflated by
// PieceDeflater, or stored when that is no smaller), of the same files
// (data_file_listing.h), written under the temporary name and put in place
// with Replace, and read back by the host's ZipReader. It works at once
// instead of on a thread of its own.
//
// It also holds the caller to the promise of Archive::Begin: a data file
// listed at Begin whose bytes changed before Finish makes Finish throw
// std::logic_error, since the archive written in the background would then
// hold a mixture of two states.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/archive.h"
#include "platform/fake/memory_file_system.h"

namespace fm {

namespace posix {
class PieceDeflater;
}

class MemoryArchive : public Archive {
 public:
  explicit MemoryArchive(MemoryFileSystem& disk);
  ~MemoryArchive() override;

  // Lists the data files and notes the change stamp of each.
  void Begin(const std::string& name) override;
  // Writes the archive. Throws DosError 61, 57 or 75 as the host's does (the
  // previous archive kept, no temporary file left), std::logic_error when
  // nothing was begun or a listed file changed meanwhile.
  std::vector<Member> Finish() override;
  void Abandon() override;
  std::string KeepCopy(const std::string& name, const std::string& folder,
                       const std::string& copyName, int keep) override;
  std::unique_ptr<ArchiveReader> Open(const std::string& name) override;
  // A path of the memory's tree, as MemoryFileSystem::HostPath gives it.
  std::unique_ptr<ArchiveReader> OpenHostPath(const std::filesystem::path& path) override;

  // Archives finished so far.
  int Written() const { return written_; }

 private:
  MemoryFileSystem& disk_;
  std::unique_ptr<posix::PieceDeflater> deflater_;
  bool begun_ = false;
  std::string name_;
  std::vector<std::pair<std::string, std::uint64_t>> listed_;  // name, change stamp
  int written_ = 0;
};

}  // namespace fm
