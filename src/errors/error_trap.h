// The one error trap of the run. Every operation that can fail runs through
// Guard: a printer or disk problem is shown and retried after a key, a lock
// held by another PC is retried every second, a file not found during the
// search for leftover ".ant" files is skipped, and anything else ends the
// run on the fatal-error screen and returns to the menu.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/dos_error.h"

namespace fm {

struct Run;

// Raised while the closing searches for ".ant" files: a "file not found" then
// is the answer "none", not an error.
struct TrapState {
  int AntCheckPending = 0;
  // ESC at a lock wait returns to the menu while this holds: until the
  // closing's first change of the day's files (the maintenance mark), and
  // not while the front end's queue files are being compacted.
  bool EscapeAtLockWait = true;
};

enum class TrapOutcome { Retry, Skip };

// Decides what becomes of a failed operation. Abandoning does not return:
// it throws the hand-off to the menu.
TrapOutcome ErrorTrap(Run& run, int errorNumber);

// The failures one guarded operation has met so far, for the journal: the
// first failure (and any other number after it) is recorded with the
// operation, the file and the system's words, and a success after failures
// with how long it took.
struct GuardRecord {
  int failures = 0;
  int number = 0;
  double since = 0;  // the console's clock at the first failure
};
void NoteFailure(Run& run, const DosError& error, GuardRecord& record);
void NoteRecovered(Run& run, const GuardRecord& record);

// Runs `op` until it succeeds or the trap skips it; true when it succeeded.
// A retry calls `op` again with everything as it was before the failure, so
// `op` must not have changed anything when it throws.
template <class Op>
bool Guard(Run& run, Op&& op) {
  GuardRecord record;
  for (;;) {
    try {
      std::forward<Op>(op)();
      if (record.failures > 0) NoteRecovered(run, record);
      return true;
    } catch (const DosError& e) {
      NoteFailure(run, e, record);
      if (ErrorTrap(run, e.number) == TrapOutcome::Skip) return false;
    }
  }
}

// Ends the hold that the exclusive open in `slot` has on the other opens of
// this machine (RecordFile::LetOthersIn), keeping the file open; the journal
// hears of an open of `name` (as the others name the file) that waited. The
// trap does it for every slot before it waits for the user or for another
// PC, and so does the fatal stop: a PC's open is never held back while the
// closing waits.
void LetOthersIn(Run& run, int slot, const std::string& name);
// The journal's note that an open of `name` waited while the closing held
// the file alone (for a hold ended elsewhere, on the request pool).
void NoteOpenWaited(Run& run, const std::string& name);

// The fatal path: the fatal-error screen with "Erro" and the number, a key,
// and the return to the menu; the journal records the stop. `what`, when
// given, stands on a line of its own above the number: what the support must
// put right (at most 73 characters, cut there).
[[noreturn]] void FatalError(Run& run, int errorNumber, std::string_view what = {});
// Ends the run by the hand-off to the menu.
[[noreturn]] void ReturnToMenu(Run& run);
// The fatal-error box over the whole screen.
void FatalErrorScreen(Run& run);

}  // namespace fm
