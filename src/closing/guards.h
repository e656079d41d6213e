// The two checks before the closing touches anything: it refuses to run while
// files of an interrupted maintenance (".ANT") are present, and it reminds the
// user that every other PC of the network must be switched off.
#pragma once

namespace fm {

struct Run;

// Searches the current directory for "*.ant" (any letter case) without
// leaving anything on the screen. When one is there, shows the blocked-closing
// box, waits for a key and returns to the menu (throws HandOff).
//
// One case is no interrupted maintenance: the mark of a closing whose next
// date is the movement date now, and which was not a closing to the same
// day. That closing had stored its new date and was deleting its previous
// versions when it stopped; the guard finishes the deletion (the closing's
// own previous versions, the mark last) and then searches again. Any other
// ".ANT" still blocks, and the closing never removes it.
void InterruptedMaintenanceGuard(Run& run);

// Refuses to run while a symbolic link stands in a data file's place (under
// a name the safety archive takes): the archive would leave it out while
// the maintenance read the file elsewhere through it and rebuilt it here, so
// that no restore could bring it back. Shows the fatal-error screen with the
// link named above "Erro  75" (a path the closing may not use), waits for a
// key and returns to the menu (throws HandOff), before anything changes.
void DataFileLinkGuard(Run& run);

// Writes the maintenance mark for this closing (the day closed, the next
// date and the safety archive's digest) and makes it reach the disk, before
// the maintenance changes any file.
void MarkMaintenanceStarted(Run& run);

// Writes the mark again as it now stands in the run (with the notes of the
// roll-forward), whole or not at all, and makes it reach the disk.
void WriteMaintenanceMark(Run& run);

// Asks "Confirma" under the network warning; anything but "S" returns to the
// menu (throws HandOff).
void NetworkWarning(Run& run);

}  // namespace fm
