#include "closing/hand_off_to.h"

#include "errors/error_trap.h"
#include "files/movement_hold.h"
#include "files/slots.h"
#include "platform/journal_events.h"
#include "run.h"

namespace fm {

void PerformHandOff(Run& run, const HandOff& handOff) {
  try {
    CloseAllSlots(run);
    LetGoOfMovementFiles(run);
  } catch (const HandOff&) {
    // Given up on at the trap's message: the files are closed all the same.
  }
  for (auto& file : run.slots) file.reset();
  for (HeldMovementFile& held : run.movementHold.files) held.file.reset();
  std::string withoutLock;
  try {
    Guard(run, [&] {
      try {
        run.slots[slot::kParam] = run.platform.files.Open(kLockFileName, 1, ShareMode::Exclusive,
                                                          /*keepAcrossExec=*/true);
      } catch (const DosError& e) {
        if (e.number != dos::kPathFileAccess && e.number != dos::kPathNotFound) throw;
        withoutLock = e.what();
        return;
      }
      // No hold on the others' opens goes across to the next program.
      run.slots[slot::kParam]->LetOthersIn();
    });
  } catch (const HandOff&) {
    // The user gave up waiting for the lock file: hand over all the same.
  }
  if (!withoutLock.empty())
    event::HandOffWithoutLockFile(run.platform.journal, kLockFileName, withoutLock);
  // Left before the maintenance: the archive being written is given up, the
  // previous one stays.
  if (run.archiveUnderWay) {
    run.platform.archive.Abandon();
    run.archiveUnderWay = false;
    event::SafetyArchiveGivenUp(run.platform.journal);
  }
  event::HandOff(run.platform.journal, handOff.program, handOff.shared);
  run.platform.console.Suspend();
  run.platform.launcher.Start(handOff.program, handOff.shared);
}

}  // namespace fm
