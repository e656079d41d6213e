// The closing's one fixed sequence: start-up, guards, the front end's quote
// files, the backup offer, the next date, the reports, the maintenance and
// the roll-forward, ending by the hand-off to another program.
#pragma once

namespace fm {

struct Run;

// The 23-character labels of the eight movement classes.
void FillClassLabels(Run& run);

// Runs the closing to its end. Returns normally only when the closing was not
// started from the menu; every other end throws HandOff.
void RunClosing(Run& run);

// RunClosing followed by the hand-off it ended with (a fatal error included).
// Returns once the launcher returns, which the real launcher never does.
void RunAndHandOff(Run& run);

}  // namespace fm
