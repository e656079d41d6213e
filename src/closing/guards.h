// The two checks before the closing touches anything: it refuses to run while
// files of an interrupted maintenance (".ANT") are present, and it reminds the
// user that every other PC of the network must be switched off.
#pragma once

namespace fm {

struct Run;

// Searches the current directory for "*.ant" (any letter case) without
// leaving anything on the screen. When one is there, shows the blocked-closing
// box, waits for a key and returns to the menu (throws HandOff); the closing
// never removes those files itself.
void InterruptedMaintenanceGuard(Run& run);

// Asks "Confirma" under the network warning; anything but "S" returns to the
// menu (throws HandOff).
void NetworkWarning(Run& run);

}  // namespace fm
