// The safety archive and the backup offer made before any data file changes,
// and the suite's external clock program started on every run.
#pragma once

#include <string>

namespace fm {

struct Run;

inline constexpr const char* kClockProgramName = "relogio.exe";

// Closes every file and begins the archive of every data file (extension
// beginning with "A"), and of what the closing removes that is no data file
// (ArchivedBesideTheDataFiles), into FMENCMOV.BKP in the background; the
// previous archive stays until the new one is whole. From then on each
// question looks whether it has failed (ReportSafetyArchiveFailure).
void BeginSafetyArchive(Run& run);

// At each question asked while the archive BeginSafetyArchive began is
// written (BeforeEachQuestion): an archive that has failed already is
// reported now through the error trap, with the message and the outcome
// FinishSafetyArchive would give it, rather than after the printout; a
// retry begins it again in the background. Nothing while it is written or
// once it is whole.
void ReportSafetyArchiveFailure(Run& run);

// Begins the safety archive and offers the backup: "S" waits for the
// archive and hands control to FMBACKUP with ChainStatus -5, ESC returns to
// the menu (both throw HandOff); "N" returns normally with the archive still
// being written, while the user answers what follows.
void OfferBackup(Run& run);

// Waits for the archive BeginSafetyArchive began, if any, through the error
// trap: a failure is reported here as it would have been when the archive
// was written, and retrying writes it again. On return it is complete,
// checked and on the disk, and kept also in BKP under the closing's kept
// name (KeptCopyStem: the date key of the day closed, "-2" ... for the day
// closed again; a courtesy that never stops the closing: the journal
// says when it is not kept, and which older archives were dropped to make
// room). Called before anything changes a data file and before the
// hand-off to FMBACKUP.
void FinishSafetyArchive(Run& run);

// Runs relogio.exe of the current directory when it is there and not empty,
// leaving the closing's screen exactly as it was.
void RunClockProgram(Run& run);

// `text` as one word for the host's command interpreter.
std::string ShellQuoted(const std::string& text);

}  // namespace fm
