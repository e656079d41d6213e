// A file system held in memory, for the fuzz targets and the tests that run
// the closing thousands of times a second: the contract of file_system.h as
// the host keeps it (posix_file_system.h), without a system call. It is a
// tree of folders from "/" down, in which the data directory and the drive
// root are two folders, so that a name leading out of the data directory
// lands somewhere a test can look at.
//  - Names follow the host's DOS rules (dos_names.h): each folder on the way
//    and the last name are found as written, else in any letter case; a file
//    that must be created gets the name as written; "\" or "/" at the start
//    begins at the drive root; "." and ".." lead where they lead on the host.
//  - An open is an open file description: a shared open holds a read lock
//    on the share marker byte, an exclusive one a write lock, and its record
//    and whole-file locks are its own; any conflict with another open fails
//    at once with 70, and closing an open drops only its locks.
//  - Bytes past the end read as nothing (RecordFile::Read makes them zeros); a
//    write past the end fills the gap with zeros. A file renamed or deleted
//    while open goes on being read and written through that open.
//  - Failures carry the DOS numbers the host's errno gives (errno_map.h).
//  - The disk holds `capacity` bytes: a write that does not fit takes what
//    does and the next one fails with 61, as a full disk does.
//  - Flushes cost nothing; they are counted.
//  - There are no symbolic links in the tree.
// Not for use from several threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace fm {

class MemoryFileSystem : public FileSystem {
 public:
  static constexpr std::uint64_t kDefaultCapacity = 256 << 20;

  // Makes the folders `dataDir` and `driveRoot` (absolute paths).
  MemoryFileSystem(std::filesystem::path dataDir, std::filesystem::path driveRoot,
                   std::uint64_t capacity = kDefaultCapacity);
  ~MemoryFileSystem() override;
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

  std::unique_ptr<RecordFile> Open(const std::string& name, int recordLength, ShareMode mode,
                                   bool keepAcrossExec = false) override;
  bool Exists(const std::string& name) override;
  std::int64_t Length(const std::string& name) override;
  void Rename(const std::string& from, const std::string& to) override;
  void Replace(const std::string& from, const std::string& to) override;
  void Delete(const std::string& name) override;
  // As on the host: every name that can go goes, then the first failure is
  // thrown.
  void DeleteEach(const std::vector<std::string>& names) override;
  std::vector<std::string> Find(const std::string& pattern) override;
  std::vector<FoundLink> FindLinks(const std::string& pattern) override;
  void Empty(const std::string& name) override;
  void WriteWhole(const std::string& name, std::span<const std::uint8_t> bytes) override;
  std::vector<std::uint8_t> ReadWhole(const std::string& name) override;
  void SyncAll() override;
  void MakeFolder(const std::string& name) override;
  // The path in the tree; nothing on the host's own disk is there.
  std::filesystem::path HostPath(const std::string& name) override;

  // The room the disk has in all, and what its files take now (a file
  // deleted while open counts until its last open goes).
  void SetCapacity(std::uint64_t bytes);
  std::uint64_t Capacity() const;
  std::uint64_t Used() const;

  const std::filesystem::path& DataDir() const { return dataDir_; }
  const std::filesystem::path& DriveRoot() const { return driveRoot_; }

  // The host's side, as another program sees the disk: paths taken as they
  // stand, with no letter-case look-up. Folders on the way are made.
  void PutHostFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
  void MakeHostFolder(const std::filesystem::path& path);
  std::optional<std::vector<std::uint8_t>> HostFile(const std::filesystem::path& path) const;
  // Every regular file of the tree with its bytes, and every folder; those
  // in (or at) the folders `except` left out.
  std::map<std::filesystem::path, std::vector<std::uint8_t>> HostFiles(
      const std::vector<std::filesystem::path>& except = {}) const;
  std::vector<std::filesystem::path> HostFolders(
      const std::vector<std::filesystem::path>& except = {}) const;

  // The regular files of the data directory's folder `folder` (found as a
  // name is), sorted; empty when there is no such folder.
  std::vector<std::string> FilesIn(const std::string& folder);
  // A number the disk gives a file at each change of its bytes, never the
  // same twice (a modification time that cannot tie); nullopt when missing.
  std::optional<std::uint64_t> ChangeStamp(const std::string& name);

  // What happened: renames and replacements (from, to, as the names were
  // given), flushes (SyncAll and each file's Sync), and whether a write ever
  // found the disk full.
  const std::vector<std::pair<std::string, std::string>>& Renames() const { return renames_; }
  std::int64_t Flushes() const;
  bool DiskFilled() const;

  struct Node;
  struct Disk;

 private:
  friend class MemoryRecordFile;
  struct Place;

  Place Split(const std::string& name) const;
  std::shared_ptr<Node> FolderAt(const std::filesystem::path& path) const;
  // What the place's last name leads to (its spelling then in place.leaf;
  // the folder itself for an empty name), or nullptr.
  std::shared_ptr<Node> Look(Place& place) const;
  // Look's file, or a new empty one made under the place's name (`name`,
  // for the failure, when its folder is not there).
  std::shared_ptr<Node> LookOrCreate(Place& place, const std::string& name) const;
  std::shared_ptr<Node> NewNode(bool folder) const;
  // Visits every file and folder of the tree but those in `except`.
  void Walk(const std::vector<std::filesystem::path>& except,
            const std::function<void(const std::filesystem::path&, const Node&)>& visit) const;
  // Takes the entry of `source` out of its folder and into `dir` as `leaf`.
  void Move(const Place& source, Node& dir, const std::string& leaf,
            const std::shared_ptr<Node>& node);

  std::filesystem::path dataDir_;
  std::filesystem::path driveRoot_;
  std::shared_ptr<Node> root_;
  // The data directory's folder, kept while it is there under its path.
  std::shared_ptr<Node> dataFolder_;
  std::shared_ptr<Disk> disk_;
  std::vector<std::pair<std::string, std::string>> renames_;
};

}  // namespace fm
