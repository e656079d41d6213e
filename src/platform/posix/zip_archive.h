// The safety archive the closing writes before it changes any data file: a
// standard ZIP of every regular file directly in the data directory whose
// extension (the part after the last dot) begins with "A" in either letter
// case, so that a closing that goes wrong can be undone from one file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/archive.h"

namespace fm::posix {

struct ArchiveResult {
  // The names archived, as bytes, in the order stored (byte order).
  std::vector<std::string> members;
  std::vector<std::uint64_t> sizes;  // of each member, in the same order
};

// Writes `archiveName` in `dataDir`, replacing the previous one only once the
// new one has been read back and found whole. Symbolic links, directories and
// the archive's own files are never archived. With no matching file the
// archive is a valid empty ZIP. Throws DosError (61 disk full, 57 device I/O,
// 75 for any other failure); the previous archive is then left as it was.
ArchiveResult WriteSafetyArchive(const std::filesystem::path& dataDir,
                                 const std::string& archiveName);

struct ExpectedMember {
  std::string name;
  std::uint64_t size;
};

// The check the writer runs before it replaces the previous archive: the
// archive is consistent, holds exactly `expected` in that order, and every
// member reads back fully with its CRC and size. Throws DosError 75 (or 61/57
// from the system) otherwise.
void VerifyArchive(const std::filesystem::path& archive,
                   const std::vector<ExpectedMember>& expected);

// The safety archive of one data directory, written when it is finished.
class ZipArchive : public Archive {
 public:
  explicit ZipArchive(std::filesystem::path dataDir) : dataDir_(std::move(dataDir)) {}
  void Begin(const std::string& name) override { name_ = name; }
  std::vector<Member> Finish() override;

 private:
  std::filesystem::path dataDir_;
  std::string name_;
};

}  // namespace fm::posix
