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

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <unordered_map>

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
  void MakeFolder(const std::string& name) override;
  std::filesystem::path HostPath(const std::string& name) override;

  const std::filesystem::path& DataDir() const { return dataDir_; }

 private:
  // The names of one directory by their upper-case form, as listed when the
  // directory last changed. A name not found as written is looked up here,
  // so that a missing file costs a stat of its directory instead of a
  // listing of it (a large shop keeps thousands of files in one directory).
  // The listing is trusted while the directory's change time, modification
  // time and inode are those it was taken at, unless it was taken so soon
  // after the directory changed that a change in the same tick of the file
  // system's clock would not show; this program's own creations, renames and
  // deletions update it in place.
  struct Listing {
    struct stat stamp {};
    bool recent = false;  // listed within a second of the directory's last change
    std::unordered_map<std::string, std::string> names;  // upper case -> on disk
  };

  std::filesystem::path Resolve(const std::string& name, bool& found);
  std::filesystem::path LookUp(const std::filesystem::path& dir, const std::string& component,
                               bool& found);
  Listing* Listed(const std::filesystem::path& dir);
  // Before this program changes `dir`: a listing that no longer matches it
  // is dropped. After it created (or removed) `path`: the listing of its
  // directory, checked just before, takes the change.
  void ForgetIfChanged(const std::filesystem::path& dir);
  void Changed(const std::filesystem::path& path, bool created);

  std::filesystem::path dataDir_;
  std::filesystem::path driveRoot_;
  std::unordered_map<std::string, Listing> listings_;
};

}  // namespace fm::posix
