// The files of one rebuild of an entry file (daily_maintenance.h), at the
// two ends of its merge: before it, the day's movement file looked for,
// opened, locked and counted; the entry file opened exclusive, moved aside
// to ".ANT" and counted; the new entry file created, the others let in, and
// the new file locked and counted. After it, the new file closed, the
// movement file locked shared for the movement hold (or closed when the
// hold has no room), and the previous version closed.
//
// Each end is a series of requests that needs nothing of the run but names,
// so that it can be made away from the merge, on a thread of the request
// pool, while other merges go on: ahead of the merge, behind it. Such a
// series stops at the first request that fails and lets go of the
// exclusive open's hold on the other opens (the trap would, before it
// waits); the failure waits, kept, until the run's thread takes the end
// over, in the merges' order: it goes to the error trap then, with
// everything as before the request, and the trap's retry makes the request
// again, and the rest after it, on the run's thread. Done on the run's
// thread from the start, each end is what the merge always did, in order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "files/movement_hold.h"
#include "platform/dos_error.h"
#include "platform/file_system.h"

namespace fm {

struct Run;

struct MergeNames {
  std::string movements;  // the day's movement file
  std::string current;    // the entry file, rebuilt under its name
  std::string previous;   // its previous version (".ANT")
  int recordLength = 0;
};

// The counts the merge starts from.
struct MergeStart {
  bool movementsThere = false;
  std::int64_t movementsSeen = 0;  // bytes of the movement file, just before its count
  std::int64_t n = 0;              // movement records
  std::int64_t m = 0;              // records of the previous version
  std::int64_t w = 0;              // records another PC put into the new file already
};

class MergeOpening {
 public:
  explicit MergeOpening(MergeNames names) : names_(std::move(names)) {}

  // The requests in order, up to the first that fails. Any thread.
  void Ahead(FileSystem& files);
  // On the run's thread: the failure kept goes to the trap, that request and
  // the rest are made through it, and the files take their slots: the
  // movements slot 8 (when there), the previous version `previousSlot`, the
  // new file slot 9. A missing movement file is noted for the hold.
  MergeStart Install(Run& run, int previousSlot);

  const MergeNames& Names() const { return names_; }

 private:
  enum Step {
    kLookForMovements,
    kOpenMovements,
    kLockMovements,
    kCountMovements,
    kOpenEntries,
    kMoveAside,
    kCountPrevious,
    kCreateEntries,
    kLetOthersIn,
    kLockEntries,
    kCountEntries,
    kSteps
  };
  struct Files {
    std::unique_ptr<RecordFile>& movements;
    std::unique_ptr<RecordFile>& previous;
    std::unique_ptr<RecordFile>& current;
  };
  void Make(int step, FileSystem& files, Files open);
  // What the run hears of a request made: slot names, journal notes.
  void Noted(Run& run, int step, int previousSlot);

  MergeNames names_;
  int done_ = 0;  // requests made
  std::optional<DosError> failed_;
  bool movementsThere_ = false;
  bool openWaited_ = false;
  std::int64_t movementsLength_ = 0, previousLength_ = 0, currentLength_ = 0;
  std::unique_ptr<RecordFile> movements_, previous_, current_;
};

class MergeClosing {
 public:
  // Takes the merge's files out of their slots (9, 8 when there, and
  // `previousSlot`); `holdMovements`: the movement file goes into the hold
  // locked shared, else it is closed.
  MergeClosing(Run& run, const MergeNames& names, int previousSlot, bool holdMovements,
               const MovementRead& read);

  // Whether the movement file goes into the hold open.
  bool Holds() const { return holdMovements_; }

  // The requests in order, up to the first that fails. Any thread.
  void Behind();
  // On the run's thread: the failure kept goes to the trap, that request and
  // the rest are made through it; the movement file joins the hold.
  void Finish(Run& run);

 private:
  enum Step { kCloseEntries, kHoldMovements, kClosePrevious, kSteps };
  void Make(int step);

  MergeNames names_;
  bool holdMovements_;
  MovementRead read_;
  int done_ = 0;
  std::optional<DosError> failed_;
  std::unique_ptr<RecordFile> movements_, previous_, current_;
};

}  // namespace fm
