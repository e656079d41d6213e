// Files as the suite sees them: DOS names looked up without regard to letter
// case, record files with shared and exclusive opens, and byte-range locks
// that never wait. Every failure throws DosError with its DOS number.
//
// Names: "FMPARAM.ARQ" lies in the data directory; "\FRENTE\VENDA1.TXT"
// lies under the directory that stands for the root of the current drive.
//
// Threads: calls may come from several threads at once (requests in flight
// together on a share, see platform/request_pool.h), each on files of its
// own: a RecordFile is used by one thread at a time, two calls under way at
// once never concern the same file, and SyncAll comes while no other call
// is under way. An implementation keeps what its files share safe for that,
// or says that it is for one thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace fm {

enum class ShareMode {
  Shared,  // several PCs at once; conflicts only with an exclusive open
  // Fails with 70 while any other open of the file exists or another PC
  // holds a lock on its records; while it is held, the other opens of this
  // machine wait (see RecordFile::LetOthersIn).
  Exclusive,
};

// One open file of fixed-length records, numbered from 1, over byte-range
// access to the file beneath.
class RecordFile {
 public:
  virtual ~RecordFile() = default;

  virtual int RecordLength() const = 0;
  // The file's length now, in bytes, and in whole records.
  virtual std::int64_t ByteLength() = 0;
  std::int64_t RecordCount() { return ByteLength() / RecordLength(); }

  // Reads record n (from 1); bytes beyond the end of the file read as zeros.
  virtual void Read(std::int64_t n, std::span<std::uint8_t> record);
  // Writes record n whole. A failure can leave part of it written; writing
  // it again writes it whole.
  virtual void Write(std::int64_t n, std::span<const std::uint8_t> record);

  // The bytes beneath, one request to the file each. ReadAt returns how many
  // bytes the file holds at `offset`: fewer than asked only where it ends.
  // WriteAt returns how many of `bytes` the file took, at least one of a run
  // that is not empty; fewer when the disk fills up, and the next write then
  // fails.
  virtual std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes) = 0;
  virtual std::size_t WriteAt(std::int64_t offset, std::span<const std::uint8_t> bytes) = 0;

  // Locks fail at once with 70 when another open holds a conflicting lock.
  virtual void LockRecord(std::int64_t n) = 0;
  virtual void UnlockRecord(std::int64_t n) = 0;
  virtual void LockWhole() = 0;
  virtual void UnlockWhole() = 0;
  // A shared lock on the whole file: other opens go on reading it and may
  // lock it shared too, but a lock to write fails with 70 while this one is
  // held, so a PC that locks before it writes waits. A whole-file lock this
  // open holds becomes this one in one step, never unlocked between;
  // UnlockWhole lets it go.
  virtual void LockWholeShared() = 0;

  // An exclusive open holds back every other open of the file on this
  // machine (the file server's for a PC through it, a local program's): they
  // wait until LetOthersIn or the close. Ends that hold and keeps the file
  // open; true when another open asked for the file during the hold (it
  // goes ahead now, by the file's name where the file server opens it). Does
  // nothing for a shared open. The hold is meant for a step of a moment: it
  // is let go before anything waits for the user or for another PC.
  virtual bool LetOthersIn() = 0;
  // Before a step that needs the file alone (its rename): holds the others
  // back again after LetOthersIn, proving that none came in meanwhile: 70
  // when another open or a record lock of another PC is there now. Nothing
  // while the hold lasts, or where none can be had.
  virtual void ProveAlone() = 0;
  // Why an exclusive open could not prove that no other program has the
  // file open, nor hold the others back (a network share, a file this user
  // does not own): only the suite's own programs, by their share marker,
  // are then seen. Empty when it proved it, and for a shared open.
  virtual std::string SoleOpenUnproved() const = 0;

  // Makes every write so far reach the disk.
  virtual void Sync() = 0;
  // Writes out what is held back and closes the file, so that a failure
  // still reaches the error trap. A close that failed leaves the file failing
  // the same way on every later call: nothing can report a lost write as
  // done. A file dropped without Close() writes out what it can, unheard.
  virtual void Close() = 0;

 protected:
  // Where record n begins; a number below 1 is error 63 (bad record number).
  std::int64_t RecordOffset(std::int64_t n) const;
};

// A symbolic link of the data directory. The suite's programs never make
// one, and the closing refuses to run while one stands in a data file's
// place: it would read the file elsewhere, and rebuild it here.
struct FoundLink {
  std::string name;           // as on disk
  bool leadsNowhere = false;  // what it names does not exist
  bool operator==(const FoundLink&) const = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens a record file, creating it empty when it does not exist.
  // `keepAcrossExec` leaves the descriptor open for the program started by a
  // hand-off (only FMLOCK.ARQ needs it).
  virtual std::unique_ptr<RecordFile> Open(const std::string& name, int recordLength,
                                           ShareMode mode, bool keepAcrossExec = false) = 0;

  virtual bool Exists(const std::string& name) = 0;
  // 53 when the file does not exist.
  virtual std::int64_t Length(const std::string& name) = 0;
  // 53 when `from` is missing, 58 when `to` exists.
  virtual void Rename(const std::string& from, const std::string& to) = 0;
  // Renames `from` over `to` (in any letter case), which may exist: in one
  // step, so that `to` is never missing. 53 when `from` is missing.
  virtual void Replace(const std::string& from, const std::string& to) = 0;
  // 53 when the file is missing.
  virtual void Delete(const std::string& name) = 0;
  // Deletes every one of `names` that is there; one already missing counts
  // as deleted, so that after a failure doing it again deletes the rest. A
  // host may delete several at once: a disk that waits for the device at
  // each deletion then waits for several together. By default one by one
  // through Delete.
  virtual void DeleteEach(const std::vector<std::string>& names);
  // Names in the data directory matching a DOS pattern ("*.AMV", "*.ant"),
  // without regard to letter case, sorted; empty when none matches.
  virtual std::vector<std::string> Find(const std::string& pattern) = 0;
  // The symbolic links of the data directory whose names match a DOS
  // pattern, without regard to letter case, sorted by name; whatever they
  // lead to, nothing included. Find lists a link to a file as the file.
  virtual std::vector<FoundLink> FindLinks(const std::string& pattern) = 0;
  // Truncates to 0 bytes, creating the file when it is missing.
  virtual void Empty(const std::string& name) = 0;
  // Replaces the whole file with `bytes`.
  virtual void WriteWhole(const std::string& name, std::span<const std::uint8_t> bytes) = 0;
  virtual std::vector<std::uint8_t> ReadWhole(const std::string& name) = 0;
  // Flushes everything written in the data directory, the directory itself
  // included, to stable storage.
  virtual void SyncAll() = 0;
  // Makes the folder `name` (as a file name is given) when it is missing.
  virtual void MakeFolder(const std::string& name) = 0;
  // Where a name lives on the host, after the letter-case lookup (the file
  // need not exist). The empty name is the data directory itself.
  virtual std::filesystem::path HostPath(const std::string& name) = 0;
};

}  // namespace fm
