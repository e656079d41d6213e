// Proof that no other program has a data file open, for an exclusive open.
//
// The suite's own programs see each other's opens through the share marker
// (posix_record_file.h). The suite's DOS and Windows PCs reach the data
// directory through the file server and leave no such lock: an open of
// theirs is a descriptor of the file server's on this machine, and only a
// write lease on our descriptor shows it. The kernel grants one only while
// no other descriptor of the file is open anywhere on this machine (theirs,
// a local program's, a second one of this process), and while we hold it
// another open waits: the file server retries a waiting open by the file's
// name once we let go, so after a rename and a create it finds the new file.
// The kernel ends a lease on its own when an open has waited for
// /proc/sys/fs/lease-break-time (45 s by default).
//
// Their record locks arrive as open-file-description locks, which an
// exclusive open also tests for over the records' range.
//
// A lease needs a local file system and the file's owner (or CAP_LEASE);
// where it cannot be had, the exclusive open rests on the marker alone and
// says why.
#pragma once

#include <string>

namespace fm::posix {

struct SoleOpen {
  // The lease is held on the descriptor: other opens of this machine wait.
  bool held = false;
  // Another descriptor of the file is open on this machine.
  bool openElsewhere = false;
  // Why nothing could be proved (no lease to be had here); empty otherwise.
  std::string unproved;
  // Where the count of lease breaks stood as the hold began.
  unsigned breaksBefore = 0;
};

// Takes a write lease on `fd` (a regular file open for writing): one call.
SoleOpen HoldAlone(int fd);

// Ends the lease that HoldAlone took on `fd`: one call, two when a lease
// was broken meanwhile. True when another open asked for this file during
// the hold (it waited, and goes ahead now).
bool LetOthersIn(int fd, unsigned breaksBefore);

// Whether another open file description holds a byte-range lock anywhere in
// [0, end): another PC's record or whole-file lock. Our own descriptor's
// locks do not count. Needed only where no lease is held: no other
// description of the file can exist beside a lease, so none can lock.
bool RecordsLockedElsewhere(int fd, long end);

}  // namespace fm::posix
