// DOS names on a host that tells letter case apart: a name is found in its
// directory without regard to case, and a file that must be created gets the
// name as the program writes it.
//
// A name is first tried as written (the suite writes its files as it names
// them, so that is where they are); only when that finds nothing is the
// directory's listing asked, so that a missing file costs a look at its
// directory instead of a listing of it (a large shop keeps thousands of files
// in one directory). A listing is kept while the directory shows the same
// inode and times it was listed at, and is never trusted again when it was
// taken within two seconds of the directory's last change by the local clock
// (a server's clock and its coarse times can hide a change made in the same
// tick). This program's own creations, renames and deletions are written into
// the listing, and answer for the names they touched; any other name is
// listed again, since another PC may have changed the directory meanwhile.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fm::posix {

// DOS wildcard match ("*" any run, "?" one character), without regard to
// letter case.
bool MatchesDosPattern(const std::string& name, const std::string& pattern);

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
  // opened relative to it.
  DosNames(std::filesystem::path dataDir, std::filesystem::path driveRoot);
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
  // Looks the name up in its directory's listing, listing the directory again
  // when it may have changed. True, with `place.leaf` set to the spelling on
  // disk, when some letter case of it exists.
  bool LookUp(Place& place);

  // After this program created, or removed, `place.leaf` in `place.dir`.
  void Created(const Place& place);
  void Removed(const Place& place);

  // Regular files of the data directory matching a DOS pattern, sorted.
  std::vector<std::string> Find(const std::string& pattern);

 private:
  struct Entry {
    std::string name;        // as on disk
    unsigned char type = 0;  // as the directory tells it (DT_REG, DT_UNKNOWN ...)
  };
  struct Listing {
    struct stat stamp {};
    bool trusted = false;       // false: listed within 2 s of the directory's last change
    std::uint64_t checked = 0;  // the operation that last looked at the directory
    std::unordered_map<std::string, Entry> names;  // upper case -> entry
    std::vector<Entry> all;  // every entry as listed, letter-case twins too (for Find)
    std::unordered_set<std::string> ours;  // upper-case names changed by us since listed
  };

  // The listing of `dir`, listed again unless it can be trusted; nullptr when
  // `dir` cannot be listed.
  Listing* Current(const std::filesystem::path& dir, int dirFd);
  bool List(const std::filesystem::path& dir, int dirFd, const struct stat& stamp,
            Listing& listing);
  bool LookUpIn(const std::filesystem::path& dir, int dirFd, std::string& component);

  std::filesystem::path dataDir_;
  std::filesystem::path driveRoot_;
  int dataDirFd_ = -1;
  std::uint64_t operation_ = 1;
  std::unordered_map<std::string, Listing> listings_;  // by directory path
  std::vector<char> buffer_;                           // for getdents64
};

}  // namespace fm::posix
