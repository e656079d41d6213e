// The movement files a closing has read, held from the pass that read them
// to the roll-forward, so that what other PCs add meanwhile is never taken
// for what the closing read, and a PC that locks before it writes waits.
//
// Each file read is remembered with what its pass read: its length when the
// pass counted it, and the whole records it then read with their CRC-32.
// The open that read it stays open outside the slots, under a shared lock on
// the whole file: other PCs go on reading it (also through a file server
// that enforces locks on every read), while one that locks to write, be it
// the whole file, record 1 or the record it appends, waits. A lock on just
// the records past those read would let a PC that locks record 1 to append
// write on.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace fm {

struct Run;

// What a pass read of one movement file.
struct MovementRead {
  std::int64_t seenLength = 0;   // the file's length just before the count
  std::int64_t readLength = 0;   // the bytes of the records read
  std::uint32_t readDigest = 0;  // their CRC-32

  // One more record read, in order.
  void Add(std::span<const std::uint8_t> record);
};

struct HeldMovementFile {
  std::string name;
  int recordLength = 0;
  MovementRead read;
  std::unique_ptr<RecordFile> file;  // the open holding it; null once let go
};

struct MovementHold {
  std::vector<HeldMovementFile> files;  // in the order they were read
  // How many opens the hold may keep (the process's limit of descriptors,
  // less what the rest of the closing needs); a file read past it is
  // remembered, and closed.
  std::size_t opensAllowed = 256;

  // Whether `name` (any letter case) is among `files`; whether a merge
  // looked for it and found no such file (one there at the roll-forward
  // holds nothing but the new day's movements).
  bool WasRead(const std::string& name) const { return read_.contains(Key(name)); }
  bool WasNotFound(const std::string& name) const { return notFound_.contains(Key(name)); }

 private:
  friend void AddToMovementHold(Run&, HeldMovementFile);
  friend bool RoomToHoldMovementFile(Run&, const std::string&, std::size_t);
  friend void NoteMovementFileNotFound(Run&, const std::string&);
  friend void ForgetMovementFile(Run&, const std::string&);
  static std::string Key(std::string name);
  std::set<std::string> read_, notFound_;  // names in upper case
  bool noRoomNoted_ = false;
};

// Takes the file open in `slot` (opened by the name the slot keeps) into the
// hold with what its pass read, and locks it shared, through the trap. The
// slot is free afterwards.
void HoldMovementFile(Run& run, int slot, const MovementRead& read);

// The same in two halves, for a file whose lock is taken elsewhere (behind
// the merge, on the request pool): whether the hold has room for one more
// open beside `pending` on their way to it (the journal hears of it, once,
// when not); and the file taken in, locked shared, or null when it was
// closed for want of room.
bool RoomToHoldMovementFile(Run& run, const std::string& name, std::size_t pending);
void AddToMovementHold(Run& run, HeldMovementFile held);

// A merge looked for `name` and found no such file.
void NoteMovementFileNotFound(Run& run, const std::string& name);

// Closes the hold's open of `name` (any letter case) and forgets what was
// read of it, before it is read again.
void ForgetMovementFile(Run& run, const std::string& name);

// Closes every open the hold keeps, which lets go of their locks;
// what was read of each file is kept.
void LetGoOfMovementFiles(Run& run);

}  // namespace fm
