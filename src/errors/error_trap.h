// The one error trap of the run. Every operation that can fail runs through
// Guard: a printer or disk problem is shown and retried after a key, a lock
// held by another PC is retried every second, a file not found during the
// search for leftover ".ant" files is skipped, and anything else ends the
// run on the fatal-error screen and returns to the menu.
#pragma once

#include <utility>

#include "platform/dos_error.h"

namespace fm {

struct Run;

// Raised while the closing searches for ".ant" files: a "file not found" then
// is the answer "none", not an error.
struct TrapState {
  int AntCheckPending = 0;
};

enum class TrapOutcome { Retry, Skip };

// Decides what becomes of a failed operation. Abandoning does not return:
// it throws the hand-off to the menu.
TrapOutcome ErrorTrap(Run& run, int errorNumber);

// Runs `op` until it succeeds or the trap skips it; true when it succeeded.
// A retry calls `op` again with everything as it was before the failure, so
// `op` must not have changed anything when it throws.
template <class Op>
bool Guard(Run& run, Op&& op) {
  for (;;) {
    try {
      std::forward<Op>(op)();
      return true;
    } catch (const DosError& e) {
      if (ErrorTrap(run, e.number) == TrapOutcome::Skip) return false;
    }
  }
}

// The fatal path: the fatal-error screen with "Erro" and the number, a key,
// and the return to the menu.
[[noreturn]] void FatalError(Run& run, int errorNumber);
// Ends the run by the hand-off to the menu.
[[noreturn]] void ReturnToMenu(Run& run);
// The fatal-error box over the whole screen.
void FatalErrorScreen(Run& run);

}  // namespace fm
