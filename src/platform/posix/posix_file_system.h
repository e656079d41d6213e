// The data files on the host: DOS names looked up without regard to letter
// case, record files with open-file-description locks, and the share marker
// that lets an exclusive open see every other open of the same file.
//
// Locks never wait: a conflict fails at once with DOS error 70. Record n
// locks its own bytes, the whole file is [0, 0x7FFFFFF0), and the byte at
// 0x7FFFFFF0 is the share marker: a shared open holds a read lock on it, an
// exclusive open a write lock, so two programs of the suite see each other's
// opens whatever the network file system.
#pragma once

#include <filesystem>

#include "platform/file_system.h"

namespace fm::posix {

inline constexpr std::int64_t kWholeFileEnd = 0x7FFFFFF0;
inline constexpr std::int64_t kShareMarker = 0x7FFFFFF0;

class PosixFileSystem : public FileSystem {
 public:
  // `dataDir` is the closing's current directory; `driveRoot` stands for the
  // root of the current drive (where \FRENTE lives).
  PosixFileSystem(std::filesystem::path dataDir, std::filesystem::path driveRoot);

  std::unique_ptr<RecordFile> Open(const std::string& name, int recordLength, ShareMode mode,
                                   bool keepAcrossExec = false) override;
  bool Exists(const std::string& name) override;
  std::int64_t Length(const std::string& name) override;
  void Rename(const std::string& from, const std::string& to) override;
  void Delete(const std::string& name) override;
  std::vector<std::string> Find(const std::string& pattern) override;
  void Empty(const std::string& name) override;
  void WriteWhole(const std::string& name, std::span<const std::uint8_t> bytes) override;
  std::vector<std::uint8_t> ReadWhole(const std::string& name) override;
  void SyncAll() override;
  std::filesystem::path HostPath(const std::string& name) override;

  const std::filesystem::path& DataDir() const { return dataDir_; }

 private:
  std::filesystem::path dataDir_;
  std::filesystem::path driveRoot_;
};

// DOS wildcard match ("*" any run, "?" one character), without regard to
// letter case.
bool MatchesDosPattern(const std::string& name, const std::string& pattern);

}  // namespace fm::posix
