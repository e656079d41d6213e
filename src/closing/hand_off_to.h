// The end of every run: close every file, open FMLOCK.ARQ exclusive (it stays
// open across the start of the next program), give the terminal back and
// start the program in place of the closing. Another PC's hold on the lock
// file is waited for; a lock file this PC may not open for writing (a
// read-only data directory) is no reason to stay: control passes without it,
// and the journal says so where it can.
#pragma once

#include "hand_off.h"

namespace fm {

struct Run;

inline constexpr const char* kLockFileName = "FMLOCK.ARQ";

void PerformHandOff(Run& run, const HandOff& handOff);

}  // namespace fm
