#include "maintenance/merge_files.h"

#include <utility>

#include "errors/error_trap.h"
#include "files/slots.h"
#include "run.h"

namespace fm {

namespace {

// Makes `done` onward through the trap, the failure kept handed to it first
// (its retry makes the request again); `noted` follows each request.
template <class Make, class Noted>
void MakeTheRest(Run& run, int& done, int steps, std::optional<DosError>& failed, Make make,
                 Noted noted) {
  for (; done < steps; ++done) {
    Guard(run, [&] {
      if (failed) throw *std::exchange(failed, std::nullopt);
      make(done);
    });
    noted(done);
  }
}

// The requests in order, up to the first that fails, which is kept.
template <class Make>
bool MakeAsFarAsTheyGo(int& done, int steps, std::optional<DosError>& failed, Make make) {
  for (; done < steps; ++done) {
    try {
      make(done);
    } catch (const DosError& e) {
      failed = e;
      return false;
    }
  }
  return true;
}

}  // namespace

void MergeOpening::Make(int step, FileSystem& files, Files open) {
  const int length = names_.recordLength;
  switch (step) {
    case kLookForMovements:
      // An agreement without a movement file has nothing to merge: opening
      // it would only create a file for the roll-forward to delete.
      movementsThere_ = files.Exists(names_.movements);
      break;
    case kOpenMovements:
      if (movementsThere_) open.movements = files.Open(names_.movements, length, ShareMode::Shared);
      break;
    case kLockMovements:
      // Counted under the lock: a record another PC appends before it is
      // merged like the others, instead of being deleted unmerged at the
      // roll-forward.
      if (movementsThere_) open.movements->LockWhole();
      break;
    case kCountMovements:
      if (movementsThere_) movementsLength_ = open.movements->ByteLength();
      break;
    case kOpenEntries:
      // Opened exclusive (which creates it when absent) and renamed while so
      // held: a file another PC still has open would go on receiving that
      // PC's writes under its .ANT name, and they would never reach the
      // rebuilt file. The same open then reads it as the previous version,
      // still exclusive, as nothing else has business with it until the
      // merge is over. An open that came meanwhile waits until the new file
      // is in place, and opens that.
      open.previous = files.Open(names_.current, length, ShareMode::Exclusive);
      break;
    case kMoveAside:
      open.previous->ProveAlone();
      RenameNoticingSuccess(files, names_.current, names_.previous);
      break;
    case kCountPrevious:
      previousLength_ = open.previous->ByteLength();
      break;
    case kCreateEntries:
      open.current = files.Open(names_.current, length, ShareMode::Shared);
      break;
    case kLetOthersIn:
      openWaited_ = open.previous->LetOthersIn() || openWaited_;
      break;
    case kLockEntries:
      // Counted under the lock, as the movements are: entries another PC
      // puts into the new file before it are kept ahead of the merged ones.
      open.current->LockWhole();
      break;
    case kCountEntries:
      currentLength_ = open.current->ByteLength();
      break;
  }
}

void MergeOpening::Ahead(FileSystem& files) {
  if (MakeAsFarAsTheyGo(done_, kSteps, failed_, [&](int step) {
        Make(step, files, {movements_, previous_, current_});
      }))
    return;
  // Nothing holds the other opens back while the failure waits for the run.
  if (previous_ && done_ > kOpenEntries && done_ <= kLetOthersIn) try {
      openWaited_ = previous_->LetOthersIn() || openWaited_;
    } catch (const DosError&) {
      // The retry on the run's thread meets it again.
    }
}

void MergeOpening::Noted(Run& run, int step, int previousSlot) {
  switch (step) {
    case kLookForMovements:
      if (!movementsThere_) NoteMovementFileNotFound(run, names_.movements);
      break;
    case kOpenMovements:
      run.slotNames[slot::kMovement] = names_.movements;
      break;
    case kOpenEntries:
      run.slotNames[previousSlot] = names_.current;
      NoteSoleOpenUnproved(run, previousSlot);
      break;
    case kMoveAside:
      run.slotNames[previousSlot] = names_.previous;
      break;
    case kCreateEntries:
      run.slotNames[slot::kAccount] = names_.current;
      break;
    case kLetOthersIn:
      if (openWaited_) NoteOpenWaited(run, names_.current);
      break;
    default:
      break;
  }
}

MergeStart MergeOpening::Install(Run& run, int previousSlot) {
  Files inSlots{run.slots[slot::kMovement], run.slots[previousSlot], run.slots[slot::kAccount]};
  inSlots.movements = std::move(movements_);
  inSlots.previous = std::move(previous_);
  inSlots.current = std::move(current_);
  for (int step = 0; step < done_; ++step) Noted(run, step, previousSlot);
  MakeTheRest(
      run, done_, kSteps, failed_, [&](int step) { Make(step, run.platform.files, inSlots); },
      [&](int step) { Noted(run, step, previousSlot); });

  MergeStart start;
  start.movementsThere = movementsThere_;
  if (movementsThere_) {
    start.movementsSeen = movementsLength_;
    start.n = WholeRecords(run, slot::kMovement, movementsLength_);
  }
  start.m = WholeRecords(run, previousSlot, previousLength_);
  start.w = WholeRecords(run, slot::kAccount, currentLength_);
  return start;
}

MergeClosing::MergeClosing(Run& run, const MergeNames& names, int previousSlot, bool holdMovements,
                           const MovementRead& read)
    : names_(names),
      holdMovements_(holdMovements),
      read_(read),
      movements_(TakeSlot(run, slot::kMovement)),
      previous_(TakeSlot(run, previousSlot)),
      current_(TakeSlot(run, slot::kAccount)) {}

void MergeClosing::Make(int step) {
  switch (step) {
    case kCloseEntries:
      // The entry file is complete and free before the movements are held
      // shared: a PC waiting to write a movement waits on until the
      // roll-forward has carried what was not merged to the new day. A
      // close gives up the file's locks with it.
      current_->Close();
      break;
    case kHoldMovements:
      if (!movements_) break;
      if (holdMovements_)
        movements_->LockWholeShared();
      else
        movements_->Close();
      break;
    case kClosePrevious:
      previous_->Close();
      break;
  }
}

void MergeClosing::Behind() {
  MakeAsFarAsTheyGo(done_, kSteps, failed_, [&](int step) { Make(step); });
}

void MergeClosing::Finish(Run& run) {
  MakeTheRest(
      run, done_, kSteps, failed_, [&](int step) { Make(step); }, [](int) {});
  if (!movements_) return;
  AddToMovementHold(run, HeldMovementFile{names_.movements, names_.recordLength, read_,
                                          holdMovements_ ? std::move(movements_) : nullptr});
}

}  // namespace fm
