// The safety archive and the backup offer made before any data file changes,
// and the suite's external clock program started on every run.
#pragma once

#include <string>

namespace fm {

struct Run;

inline constexpr const char* kSafetyArchiveName = "FMENCMOV.BKP";
inline constexpr const char* kClockProgramName = "relogio.exe";

// Closes every file, archives every data file whose extension begins with
// "A" into FMENCMOV.BKP (the previous archive stays until the new one is
// whole), and offers the backup: "S" hands control to FMBACKUP with
// ChainStatus -5 and ESC returns to the menu (both throw HandOff); "N"
// returns normally.
void OfferBackup(Run& run);

// Runs relogio.exe of the current directory when it is there and not empty,
// leaving the closing's screen exactly as it was.
void RunClockProgram(Run& run);

// `text` as one word for the host's command interpreter.
std::string ShellQuoted(const std::string& text);

}  // namespace fm
