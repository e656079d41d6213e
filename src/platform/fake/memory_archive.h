// The safety archive of a data directory held in a MemoryFileSystem, for the
// fuzz targets and tests that run whole closings in memory: the same ZIP as
// the host's writer makes (zip_format.h; each member deflated by
// PieceDeflater, or stored when that is no smaller), of the same files
// (data_file_listing.h), written under the temporary name and put in place
// with Replace, and read back by the host's ZipReader. It is written whole
// at Begin, as the host's writer on its own thread writes one this small
// within moments; Finish hands over what came of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/archive.h"
#include "platform/dos_error.h"
#include "platform/fake/memory_file_system.h"

namespace fm {

namespace posix {
class PieceDeflater;
}

class MemoryArchive : public Archive {
 public:
  explicit MemoryArchive(MemoryFileSystem& disk);
  ~MemoryArchive() override;

  void Begin(const std::string& name, const std::vector<std::string>& besides) override;
  // The members, or the DosError 61, 57 or 75 the writing met, as the host's
  // archive throws it (the previous archive then kept, no temporary file
  // left); std::logic_error when nothing was begun.
  std::vector<Member> Finish() override;
  bool Failed() const override { return begun_ && error_.has_value(); }
  void Abandon() override;
  // A copy of its own, written whole; the oldest kept archives dropped first
  // for the room, as on the host.
  KeptCopy KeepCopy(const std::string& name, const std::string& folder, const std::string& copyName,
                    int keep, std::uint64_t reserve) override;
  std::unique_ptr<ArchiveReader> Open(const std::string& name) override;
  // A path of the memory's tree, as MemoryFileSystem::HostPath gives it.
  std::unique_ptr<ArchiveReader> OpenHostPath(const std::filesystem::path& path) override;

  // Archives finished so far.
  int Written() const { return written_; }

 private:
  std::vector<Member> Write(const std::string& name, const std::vector<std::string>& besides);

  MemoryFileSystem& disk_;
  std::unique_ptr<posix::PieceDeflater> deflater_;
  bool begun_ = false;
  std::vector<Member> members_;
  std::optional<DosError> error_;
  int written_ = 0;
};

}  // namespace fm
