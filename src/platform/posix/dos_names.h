// DOS names on a host that may tell letter case apart: a name is found in its
// directory without regard to case, and a file that must be created gets the
// name as the program writes it.
//
// A name is first tried as written (the suite writes its files as it names
// them, so that is where they are); only when that finds nothing is the
// directory's listing asked, and only where the directory tells case apart.
// How far a listing is trusted depends on where the directory lies:
//  - on a local disk the kernel reports every change made in the directory,
//    whoever makes it (the other PCs' through the file server on this
//    machine), and the listing takes each one: it is always exact;
//  - on a network file system the directory's times are all there is: a
//    listing is trusted while the directory shows the inode and times it was
//    listed at, never when it was listed within 2 s of the directory's last
//    change by the local clock (a server's coarse times and its clock can
//    hide a change in the same tick), and not after a change of this
//    program's own, which moves those times; a name this program did not
//    change itself is then listed again.
// This program's own creations, renames and deletions are written into the
// listing at once, and answer for the names they touched. Where the listing
// is exact (a local disk), it also answers whether a name exists, without
// asking the host.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/file_system.h"

namespace fm::posix {

// Whether the file system of the open directory `fd` keeps its data on other
// machines (NFS, SMB and the other network and cluster file systems).
bool OnNetworkShare(int fd);

// Where a name leads: the directory it lies in and its last component.
struct Place {
  std::filesystem::path dir;
  int dirFd = -1;        // a descriptor of `dir` for the *at() calls, or AT_FDCWD
  std::string leaf;      // as written; as the directory spells it once looked up
  bool dirFound = true;  // false: a directory on the way does not exist

  // What to hand to an *at() call along with dirFd.
  std::string At() const;
  std::filesystem::path Path() const { return leaf.empty() ? dir : dir / leaf; }
};

class DosNames {
 public:
  // Keeps a descriptor of the data directory open, so that names in it are
  // opened relative to it. Without `notices` every directory goes by its
  // times, as on a network file system (for tests).
  DosNames(std::filesystem::path dataDir, std::filesystem::path driveRoot, bool notices = true);
  ~DosNames();
  DosNames(const DosNames&) = delete;
  DosNames& operator=(const DosNames&) = delete;

  const std::filesystem::path& DataDir() const { return dataDir_; }
  // The data directory's descriptor, or AT_FDCWD when it could not be opened.
  int DataDirFd() const;

  // Starts one operation of the file system: a directory looked at in it is
  // not looked at again until the next.
  void Begin() { ++operation_; }

  // The place of `name`: "FMPARAM.ARQ" in the data directory,
  // "\FRENTE\VENDA1.TXT" under the drive root; the directories on the way
  // are looked up, the last component is left as written.
  Place Split(const std::string& name);

  // What this program's own changes tell of the place's name, without asking
  // the host: nothing, that no letter case of it exists, or that it exists
  // (and then `place.leaf` is its spelling).
  enum class Known { Nothing, Absent, Present };
  Known WhatWeKnow(Place& place);
  // After the name as written was not found: whether some other letter case
  // of it exists, and then `place.leaf` is that spelling.
  bool LookUp(Place& place);

  // Whether the place's name exists in some letter case, when the directory
  // lies on a local disk and its listing is therefore exact (then
  // `place.leaf` is its spelling); nullopt elsewhere, where only the host
  // can tell.
  std::optional<bool> ExistsByListing(Place& place);

  // After this program created (a file, or a folder of `type` DT_DIR), or
  // removed, `place.leaf` in `place.dir`.
  void Created(const Place& place, unsigned char type = DT_REG);
  void Removed(const Place& place);

  // Regular files of the data directory matching a DOS pattern, sorted.
  std::vector<std::string> Find(const std::string& pattern);
  // Symbolic links of the data directory matching a DOS pattern, sorted.
  std::vector<FoundLink> FindLinks(const std::string& pattern);

 private:
  struct Listing {
    bool listed = false;
    int watch = -1;  // the kernel's notices of changes, on a local disk
    bool watchTried = false;
    bool caseBlind = false;  // the directory finds a name in any letter case itself
    bool caseKnown = false;
    struct stat stamp {};       // the directory when listed (network file systems)
    bool trusted = false;       // false: listed within 2 s of its last change
    std::uint64_t checked = 0;  // the operation that last looked at the directory
    std::unordered_map<std::string, unsigned char> entries;     // on-disk name -> type
    std::unordered_multimap<std::string, std::string> byUpper;  // upper case -> names
    std::unordered_set<std::string> ours;  // upper-case names changed by us since listed

    void Add(const std::string& name, unsigned char type);
    void Remove(const std::string& name);
    const std::string* Spelling(const std::string& upper) const;
  };

  // The listing of `dir`, brought up to date; nullptr when `dir` cannot be
  // listed.
  Listing* Current(const std::filesystem::path& dir, int dirFd);
  bool List(const std::filesystem::path& dir, int dirFd, Listing& listing);
  void Watch(const std::filesystem::path& dir, int dirFd, Listing& listing);
  // Takes the kernel's notices of changes into the listings they concern.
  void TakeNotices();
  bool LookUpIn(const std::filesystem::path& dir, int dirFd, std::string& component);

  std::filesystem::path dataDir_;
  std::filesystem::path driveRoot_;
  int dataDirFd_ = -1;
  bool useNotices_;
  int notices_ = -1;  // inotify
  std::uint64_t operation_ = 1;
  std::uint64_t noticesTaken_ = 0;                     // the operation that last took the notices
  std::unordered_map<std::string, Listing> listings_;  // by directory path
  std::unordered_map<int, std::string> watched_;       // watch -> directory path
  std::vector<char> buffer_;
};

}  // namespace fm::posix
