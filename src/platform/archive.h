// The safety archive of the data directory: a standard ZIP of every data
// file (every regular file there whose extension begins with "A"), written
// before the closing changes anything, so that a closing that goes wrong can
// be undone from one file; and the reader the support restores from.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace fm {

// The data files of a data directory, which the archive holds: every name
// whose extension (what follows the last dot, also in a name such as ".Abc")
// begins with "A" in either letter case.
bool IsDataFileName(const std::string& name);

// Whether `name` is a file of the one folder it is written in and leads
// nowhere else: not empty, neither "." nor "..", without "/", "\" or NUL.
// The archive takes only such names, and the restore writes only such
// members: any other is reported and left out.
bool StaysInOneFolder(const std::string& name);

struct ArchiveMember {
  std::string name;  // as stored, code page 850 bytes
  std::uint64_t size = 0;
  std::uint32_t crc = 0;  // CRC-32 of the member's bytes
  // The file's modification time in local time, as DOS keeps it: bits 15-11
  // hour, 10-5 minute, 4-0 seconds / 2; bits 15-9 year - 1980, 8-5 month,
  // 4-0 day.
  std::uint16_t dosTime = 0;
  std::uint16_t dosDate = 0;
  bool operator==(const ArchiveMember&) const = default;
};

// A member that does not read back as the directory describes it.
struct ArchiveDamage {
  std::string member;
  std::string what;  // for the technician: "fails its CRC", "is cut short" ...
};

// Takes a member's bytes, a piece at a time.
using ArchiveSink = std::function<void(std::span<const std::uint8_t>)>;

// An archive open for reading. Every call throws DosError on a failure of the
// disk (57) or the system; damage inside a member is reported as such.
class ArchiveReader {
 public:
  virtual ~ArchiveReader() = default;
  // In the order stored.
  virtual const std::vector<ArchiveMember>& Members() const = 0;
  // When the archive was written: the modification time of its file.
  virtual std::time_t Modified() const = 0;
  // Reads every member whole and names each whose bytes do not come to its
  // size and CRC, or whose local header disagrees with the directory. Empty
  // when the archive is whole.
  virtual std::vector<ArchiveDamage> Check() = 0;
  // Feeds the bytes of member `index` to `sink` in pieces of at most 64 KiB.
  // Throws DosError 75 naming the damage when they turn out not to be the
  // member's, possibly after the sink has taken some: keep nothing for good
  // before Extract has returned.
  virtual void Extract(std::size_t index, const ArchiveSink& sink) = 0;
};

// What became of a kept copy of the archive.
struct KeptCopy {
  std::string problem;  // "" when kept, else what went wrong
  // Older kept archives deleted, oldest first, because the disk could not
  // hold one more.
  std::vector<std::string> dropped;
};

class Archive {
 public:
  using Member = ArchiveMember;

  virtual ~Archive() = default;

  // Starts the archive `name` of the data files as they are now, and of the
  // files of the data directory named `besides` (any letter case) that are
  // there, in the background; nothing may change those files until Finish
  // has returned. An archive begun before and not finished is abandoned.
  virtual void Begin(const std::string& name, const std::vector<std::string>& besides) = 0;
  // Waits for the archive begun last and returns its members in the order
  // stored. On return it is complete, checked (the bytes on the disk are
  // those written, every member inflates to its size and CRC) and on the
  // disk under its name; the previous archive is replaced only then. Throws
  // DosError (61 disk full, 57 device I/O, 75 any other failure), the
  // previous archive then left as it was and no temporary file left behind,
  // except when only the final sync of the directory failed (the new archive
  // is then in place); a new Begin starts again.
  virtual std::vector<Member> Finish() = 0;
  // Whether the archive begun last has failed already, so that Finish
  // would throw at once: for a closing that looks while the user answers,
  // so that the failure is told then rather than at the Finish. Never waits;
  // false while the archive is still being written, once it is whole, and
  // when none is under way.
  virtual bool Failed() const = 0;
  // Stops an archive begun and not finished: its work given up, its
  // temporary file removed, the previous archive as it was. Nothing when none
  // is under way.
  virtual void Abandon() = 0;

  // Keeps the finished archive `name` also as `copyName` in the data
  // directory's folder `folder` (made when missing): a file of its own, which
  // no later change of `name` in place reaches, on the disk when this
  // returns. Only the newest `keep` archives with a kept name
  // ("1260315.ZIP", "1260315-2.ZIP": kept_name.h) stay there, ordered by
  // day and then by the day's closing; the older ones are deleted. A copy
  // leaves at least `reserve` bytes free on the disk (what the closing goes
  // on to write); where it would not, the oldest kept archives are dropped
  // first, and when even that would not make room, the copy is not made and
  // nothing is dropped. The archive itself is untouched either way.
  virtual KeptCopy KeepCopy(const std::string& name, const std::string& folder,
                            const std::string& copyName, int keep, std::uint64_t reserve) = 0;

  // Opens the archive `name` of the data directory (any letter case), or the
  // archive at a path of the host. Throws DosError 53 when it is missing, 75
  // when it is not an archive that can be read.
  virtual std::unique_ptr<ArchiveReader> Open(const std::string& name) = 0;
  virtual std::unique_ptr<ArchiveReader> OpenHostPath(const std::filesystem::path& path) = 0;
};

}  // namespace fm
