// Every line the program writes to its journal (journal.h), one function an
// event: the caller hands in the values, the function builds the line, so
// that the texts the support technician's scripts and the tests read are
// written in one place. Texts are program text (code page 850); names are
// the data files' own. Here, and not in a layer above, so that every layer
// that records (the trap and the files below the closing, the journal file
// itself in posix/) reaches it.
//
// The events, by the module that records them:
//   main.cpp                  StartRefused, RestoreStopped, PrinterCommandSaid
//   posix/journal_file        PreviousRunUnfinishedLine (and reads the start and
//                             the hand-off back: IsRunStart, DidNothing, IsHandOff)
//   closing/closing_sequence  NotStartedFromMenu, ClosingStarted, StepReached
//   closing/guards            BlockedByPreviousVersions, RollForwardFinished,
//                             DataFileLinksRefused
//   closing/backup            SafetyArchiveWritten, KeptArchiveDropped,
//                             ArchiveNotKept
//   closing/movement_carry    MovementFileShrunk, MovementFileChanged,
//                             MovementsMovedOn, MovementFileMadeMeanwhile
//   closing/roll_forward      Closed (the end)
//   closing/hand_off_to       HandOffWithoutLockFile, SafetyArchiveGivenUp,
//                             HandOff
//   maintenance/daily_maintenance  WalkInMerged, AgreementsMerged
//   files/slots               SoleOpenUnproved, TornLastRecord, EmptyFile
//   files/movement_hold       MovementFilesNotHeld
//   errors/error_trap         TrapFailure, TrapRecovered, OpenWaited,
//                             AbandonedAtAttention, GivenUpAtLockWait, FatalStop
//   support/restore           RestoreRefused, RestoreSaid, RestoreSkippedMember,
//                             ClosingUndone, RestoredFromDay
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/journal.h"
#include "platform/shared_ints.h"

namespace fm::event {

// --- main.cpp

// "start refused: WHY": the closing would not start (no terminal it can
// use, a printer setting it refuses ...).
void StartRefused(Journal& journal, const std::string& why);
// "restore stopped: WHAT": --restore ended on a failure.
void RestoreStopped(Journal& journal, const std::string& what);
// "printer command said: SAID": what a printer command wrote (lp's request
// id, a spooler's warning).
void PrinterCommandSaid(Journal& journal, const std::string& said);

// --- posix/journal_file

// The line about a closing of this PC that ended without its last line:
// process `pid`, started at `started` (the journal's time), whose newest
// line's event is `lastLine`; the texts as the journal file holds them
// (UTF-8), and so the line, which the journal file records itself.
std::string PreviousRunUnfinishedLine(pid_t pid, std::string_view started,
                                      std::string_view lastLine);
// Whether an event read back is a closing's first line (NotStartedFromMenu
// or ClosingStarted), a first line that says the run did nothing, and the
// hand-off that ends a run.
bool IsRunStart(std::string_view event);
bool DidNothing(std::string_view event);
bool IsHandOff(std::string_view event);

// --- closing/closing_sequence

// "start: not started from the menu (FM_SHARED a b c), nothing done".
void NotStartedFromMenu(Journal& journal, const SharedInts& shared);
// "start: closing of DATE (FM_SHARED a b c)".
void ClosingStarted(Journal& journal, const std::string& currentDate, const SharedInts& shared);
// "step N: NAME", and when a step was reached before, " (PREVIOUS took
// 12.3 s)", the user's answers included.
void StepReached(Journal& journal, int step, const std::string& name,
                 const std::string& previousStep, double previousSeconds);

// --- closing/guards

// "refused: A, B and C block the closing (...); nothing changed, fmencmov
// --restore is the way back", naming the closing `markName` says stopped
// (`closedDate` to `nextDate`), or that no mark names one (`closedDate`
// empty).
void BlockedByPreviousVersions(Journal& journal, const std::vector<std::string>& names,
                               const std::string& markName, const std::string& closedDate,
                               const std::string& nextDate);
// The guard finished the deletions of a closing that had moved the date on:
// `removed` previous versions, and its mark.
void RollForwardFinished(Journal& journal, const std::string& closedDate,
                         const std::string& nextDate, int removed);
// "refused: A, B (to nothing) are symbolic links in a data file's place;
// nothing changed".
void DataFileLinksRefused(Journal& journal, const std::vector<FoundLink>& links);

// --- closing/backup

// "safety archive NAME: N files, B bytes archived".
void SafetyArchiveWritten(Journal& journal, const std::string& archiveName, std::size_t files,
                          std::uint64_t bytes);
// A kept archive (`keptName`, "BKP/1260310.ZIP") dropped to make room.
void KeptArchiveDropped(Journal& journal, const std::string& keptName);
// No kept copy as `keptName`, and why (`problem`, as the archive says it).
void ArchiveNotKept(Journal& journal, const std::string& keptName, const std::string& problem);

// --- closing/movement_carry

// Another PC cut movement file `name` to `length` bytes, below the
// `readLength` the closing read.
void MovementFileShrunk(Journal& journal, const std::string& name, std::int64_t length,
                        std::int64_t readLength);
// Another PC changed bytes inside the `readLength` the closing read.
void MovementFileChanged(Journal& journal, const std::string& name, std::int64_t readLength);
// `movedBytes` appended after the `readBytes` the closing read (records of
// `recordLength`), moved on to the next day's file.
void MovementsMovedOn(Journal& journal, const std::string& name, std::int64_t movedBytes,
                      std::int64_t readBytes, int recordLength, const std::string& nextDate);
// A movement file another PC made after its merge looked for it: its
// `length` bytes stay for `nextDate`.
void MovementFileMadeMeanwhile(Journal& journal, const std::string& name, std::int64_t length,
                               const std::string& nextDate);

// --- closing/roll_forward

// The end: "closed DATE; the movement date is now NEXT; 12.3 s in all".
void Closed(Journal& journal, const std::string& closedDate, const std::string& nextDate,
            double seconds);

// --- closing/hand_off_to

// "hand-off without LOCKFILE (WHY)": the lock file could not be opened.
void HandOffWithoutLockFile(Journal& journal, const std::string& lockFile, const std::string& why);
void SafetyArchiveGivenUp(Journal& journal);
// "hand-off to PROGRAM (FM_SHARED a b c)".
void HandOff(Journal& journal, const std::string& program, const SharedInts& shared);

// --- maintenance/daily_maintenance

// The records of one merge, or of several added up.
struct MergedRecords {
  std::int64_t previous = 0;  // in the previous version
  std::int64_t ofTheDay = 0;  // in the day's movements
  std::int64_t keptOpen = 0;  // open ones kept in the rebuilt file
  MergedRecords& operator+=(const MergedRecords& other);
};
// "walk-in entries: P previous, D of the day, K open kept".
void WalkInMerged(Journal& journal, const MergedRecords& records);
// "agreements: N merged; entries P previous, D of the day, K open kept".
void AgreementsMerged(Journal& journal, int merged, const MergedRecords& records);

// --- files/slots

// Exclusive opens cannot prove a file free of every other open (`why`, of
// the file `name`).
void SoleOpenUnproved(Journal& journal, const std::string& name, const std::string& why);
// A torn file: `extra` bytes past its last whole record of `recordLength`.
void TornLastRecord(Journal& journal, const std::string& name, std::int64_t extra,
                    std::int64_t recordLength);
// What the closing does about a file without the record it should hold.
enum class EmptyFileMeans {
  FirstRecordMadeNow,  // the financial parameters
  NoProducts,          // the product file
  TotalsFromZero,      // the statistics
};
// "NAME: empty, " and what follows from it.
void EmptyFile(Journal& journal, const std::string& name, EmptyFileMeans means);

// --- files/movement_hold

// More movement files than `opensAllowed`: `name` and those after it are not
// held open until the roll-forward.
void MovementFilesNotHeld(Journal& journal, std::size_t opensAllowed, const std::string& name);

// --- errors/error_trap

// What the trap does after a failure.
enum class TrapAction {
  RetryAfterKey,    // shown to the user, tried again after a key
  RetryEachSecond,  // held by another PC
  Fatal,
};
// "error N (WHAT): ..." the first failure of a guarded operation.
void TrapFailure(Journal& journal, int number, const std::string& what, TrapAction action);
// "error N: succeeded after F failures, 12.3 s".
void TrapRecovered(Journal& journal, int number, int failures, double seconds);
// Another open of `name` waited while the closing held the file alone.
void OpenWaited(Journal& journal, const std::string& name);
// The user pressed ESC at the message of error `number`.
void AbandonedAtAttention(Journal& journal, int number);
// The user pressed ESC while the closing waited for a lock, before its first
// change.
void GivenUpAtLockWait(Journal& journal);
// "fatal stop: Erro N, back to the menu".
void FatalStop(Journal& journal, int number);

// --- support/restore

// "restore refused: WHY", as the restore said it.
void RestoreRefused(Journal& journal, const std::string& why);
// "restore: SAID": what the restore said to the technician of a file.
void RestoreSaid(Journal& journal, const std::string& said);
// A member whose name leads out of the data directory, left out.
void RestoreSkippedMember(Journal& journal, const std::string& member);
// The closing of `closedDate` undone from `archiveName`: `restored` files
// written back, `removed` the closing had made removed, what they replaced
// kept in `folder`.
void ClosingUndone(Journal& journal, const std::string& closedDate, const std::string& archiveName,
                   std::size_t restored, std::size_t removed, const std::string& folder);
// `names` taken back from the archive `shown`, `restored` of them written,
// `previousVersionsMovedAside` moved aside; `whereAside` as the restore
// said it.
void RestoredFromDay(Journal& journal, const std::vector<std::string>& names,
                     const std::string& shown, std::size_t restored,
                     std::size_t previousVersionsMovedAside, const std::string& whereAside);

}  // namespace fm::event
