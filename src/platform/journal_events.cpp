/*
 * Turns the values of an event into one line of text and passes it to the journal in a single
 * Record call. The functions keep no state, so the order of a run's lines comes from the callers
 * alone. Small helpers shape the parts that several lines share: durations, record counts, the
 * shared integers, the trap's next action. A few fixed phrases serve both ways: the start and
 * hand-off lines are built from them, and the predicates look for the same phrases in events read
 * back. PreviousRunUnfinishedLine only returns its text, for its caller to record.
 */
#include "platform/journal_events.h"

#include <cstdio>

#include "platform/name_list.h"

namespace fm::event {

namespace {

// These phrases are both written and searched for, so a change here keeps writer and reader in
// step, but lines already in a journal with the old wording are no longer recognised. The colon
// and the trailing space are part of the match.
constexpr std::string_view kStart = "start: ";
constexpr std::string_view kNothingDone = "nothing done";
constexpr std::string_view kHandOff = "hand-off to ";

// "12.3 s", as the journal gives durations.
std::string Seconds(double seconds) {
  char text[32];
  // snprintf cuts a value too long for the buffer instead of writing past it. 12.34 gives "12.3
  // s", 0.04 gives "0.0 s".
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

// Brings its own parentheses but no space before them; the callers add that.
std::string Shared(const SharedInts& shared) {
  return "(FM_SHARED " + FormatSharedInts(shared) + ")";
}

// "3 records", and what lies past the last whole one.
std::string Records(std::int64_t bytes, int recordLength) {
  // recordLength must not be zero, as both operations divide by it. With records of 64 bytes, 130
  // bytes give "2 records and 2 bytes of one not whole", 64 give "1 record" and 10 give "0 records
  // and 10 bytes of one not whole".
  const std::int64_t n = bytes / recordLength, rest = bytes % recordLength;
  std::string text = std::to_string(n) + (n == 1 ? " record" : " records");
  if (rest != 0) text += " and " + std::to_string(rest) + " bytes of one not whole";
  return text;
}

std::string Text(const MergedRecords& records) {
  return std::to_string(records.previous) + " previous, " + std::to_string(records.ofTheDay) +
         " of the day, " + std::to_string(records.keptOpen) + " open kept";
}

// The texts follow "error N (WHAT): " in TrapFailure. A new TrapAction needs its own case here, or
// its line would say "fatal".
const char* Follows(TrapAction action) {
  switch (action) {
    case TrapAction::RetryAfterKey:
      return "shown to the user, tried again after a key (ESC abandons)";
    case TrapAction::RetryEachSecond:
      return "held by another PC: tried again every second";
    case TrapAction::Fatal:
      return "fatal";
  }
  // Reached only by a value that is none of the enumerators; without it such a value would run off
  // the end of the function.
  return "fatal";
}

}  // namespace

void StartRefused(Journal& journal, const std::string& why) {
  journal.Record("start refused: " + why);
}

void RestoreStopped(Journal& journal, const std::string& what) {
  journal.Record("restore stopped: " + what);
}

void PrinterCommandSaid(Journal& journal, const std::string& said) {
  journal.Record("printer command said: " + said);
}

// The line begins with neither the start nor the hand-off phrase. The quoted last line may be such
// an event itself, but it stands further in, where the prefix tests of IsRunStart and IsHandOff do
// not see it.
std::string PreviousRunUnfinishedLine(pid_t pid, std::string_view started,
                                      std::string_view lastLine) {
  return "the previous closing on this PC (process " + std::to_string(pid) + ", started " +
         std::string(started) +
         ") ended without its last line: it was killed, or the power cut; its last line was \"" +
         std::string(lastLine) + "\"";
}

// Expects the bare event: a time or host name still in front of it would defeat the prefix test.
// "start refused: " does not match, because the phrase has its colon right after "start".
bool IsRunStart(std::string_view event) {
  return event.starts_with(kStart);
}

// Both ends are tested, so text after the closing phrase, even a line break, makes this false. A
// ClosingStarted line ends in the parenthesis from Shared and therefore does not match.
bool DidNothing(std::string_view event) {
  return IsRunStart(event) && event.ends_with(kNothingDone);
}

// The "to " in the phrase keeps out the "hand-off without" line, which does not end a run.
bool IsHandOff(std::string_view event) {
  return event.starts_with(kHandOff);
}

// The "nothing done" phrase must stay last in the line, since DidNothing looks for it at the very
// end.
void NotStartedFromMenu(Journal& journal, const SharedInts& shared) {
  journal.Record(std::string(kStart) + "not started from the menu " + Shared(shared) + ", " +
                 std::string(kNothingDone));
}

void ClosingStarted(Journal& journal, const std::string& currentDate, const SharedInts& shared) {
  journal.Record(std::string(kStart) + "closing of " + currentDate + " " + Shared(shared));
}

void StepReached(Journal& journal, int step, const std::string& name,
                 const std::string& previousStep, double previousSeconds) {
  std::string line = "step " + std::to_string(step) + ": " + name;
  // A run's first step has no step before it: an empty previousStep leaves the parenthesis out,
  // and previousSeconds is then not used.
  if (!previousStep.empty())
    line += " (" + previousStep + " took " + Seconds(previousSeconds) + ")";
  journal.Record(line);
}

void BlockedByPreviousVersions(Journal& journal, const std::vector<std::string>& names,
                               const std::string& markName, const std::string& closedDate,
                               const std::string& nextDate) {
  // closedDate decides the wording: when it is filled, markName is not used; when it is empty,
  // nextDate is not.
  const std::string closing =
      !closedDate.empty()
          ? "the closing of " + closedDate + " to " + nextDate + " stopped in its maintenance"
          : "no " + markName + " names the closing that left them";
  journal.Record("refused: " + Listed(names) + " block the closing (" + closing +
                 "); nothing changed, fmencmov --restore is the way back");
}

void RollForwardFinished(Journal& journal, const std::string& closedDate,
                         const std::string& nextDate, int removed) {
  journal.Record("the closing of " + closedDate + " had moved the date on to " + nextDate +
                 ": its " + std::to_string(removed) +
                 " previous versions left and its mark removed");
}

void DataFileLinksRefused(Journal& journal, const std::vector<FoundLink>& links) {
  std::string names;
  // The separator goes in front of each name but the first, so no comma is left at the end: A and
  // a dangling B give "A, B (to nothing)".
  for (const FoundLink& link : links)
    names += (names.empty() ? "" : ", ") + link.name + (link.leadsNowhere ? " (to nothing)" : "");
  journal.Record("refused: " + names +
                 (links.size() == 1 ? " is a symbolic link" : " are symbolic links") +
                 " in a data file's place; nothing changed");
}

void SafetyArchiveWritten(Journal& journal, const std::string& archiveName, std::size_t files,
                          std::uint64_t bytes) {
  journal.Record("safety archive " + archiveName + ": " + std::to_string(files) + " files, " +
                 std::to_string(bytes) + " bytes archived");
}

void KeptArchiveDropped(Journal& journal, const std::string& keptName) {
  journal.Record("kept archive " + keptName + " dropped: the disk could not hold one more");
}

void ArchiveNotKept(Journal& journal, const std::string& keptName, const std::string& problem) {
  journal.Record("safety archive not kept as " + keptName + ": " + problem);
}

// Nothing is compared here; the caller has already found length to be below readLength.
void MovementFileShrunk(Journal& journal, const std::string& name, std::int64_t length,
                        std::int64_t readLength) {
  journal.Record(name + ": " + std::to_string(length) + " bytes, fewer than the " +
                 std::to_string(readLength) +
                 " the closing read: shrunk by another PC; left as found, the date does not "
                 "move on");
}

void MovementFileChanged(Journal& journal, const std::string& name, std::int64_t readLength) {
  journal.Record(name + ": changed inside the " + std::to_string(readLength) +
                 " bytes the closing read by another PC; left as found, the date does not "
                 "move on");
}

// Both byte counts are divided by the same recordLength. With records of 64 bytes, 128 moved and
// 640 read give "2 records appended after the 10 records the closing read".
void MovementsMovedOn(Journal& journal, const std::string& name, std::int64_t movedBytes,
                      std::int64_t readBytes, int recordLength, const std::string& nextDate) {
  journal.Record(name + ": " + Records(movedBytes, recordLength) + " appended after the " +
                 Records(readBytes, recordLength) + " the closing read, moved on to " + nextDate);
}

// The length stays in bytes, as no record length is passed in to count by.
void MovementFileMadeMeanwhile(Journal& journal, const std::string& name, std::int64_t length,
                               const std::string& nextDate) {
  journal.Record(name + ": made by another PC after its merge looked for it; its " +
                 std::to_string(length) + " bytes stay for " + nextDate);
}

void Closed(Journal& journal, const std::string& closedDate, const std::string& nextDate,
            double seconds) {
  journal.Record("closed " + closedDate + "; the movement date is now " + nextDate + "; " +
                 Seconds(seconds) + " in all");
}

void HandOffWithoutLockFile(Journal& journal, const std::string& lockFile, const std::string& why) {
  journal.Record("hand-off without " + lockFile + " (" + why + ")");
}

void SafetyArchiveGivenUp(Journal& journal) {
  journal.Record("safety archive given up unfinished");
}

// Starting with the hand-off phrase is what lets IsHandOff take this line for the end of a run.
void HandOff(Journal& journal, const std::string& program, const SharedInts& shared) {
  journal.Record(std::string(kHandOff) + program + " " + Shared(shared));
}

// Adds field by field, so a new count in MergedRecords must be added here and in Text, or it is
// lost from sums and lines.
MergedRecords& MergedRecords::operator+=(const MergedRecords& other) {
  previous += other.previous;
  ofTheDay += other.ofTheDay;
  keptOpen += other.keptOpen;
  return *this;
}

void WalkInMerged(Journal& journal, const MergedRecords& records) {
  journal.Record("walk-in entries: " + Text(records));
}

// merged counts agreements, while the numbers in records count their entries.
void AgreementsMerged(Journal& journal, int merged, const MergedRecords& records) {
  journal.Record("agreements: " + std::to_string(merged) + " merged; entries " + Text(records));
}

void SoleOpenUnproved(Journal& journal, const std::string& name, const std::string& why) {
  journal.Record("exclusive opens rest on the suite's share marker alone (" + name + ": " + why +
                 "): a PC through the file server that has a file open is not seen");
}

void TornLastRecord(Journal& journal, const std::string& name, std::int64_t extra,
                    std::int64_t recordLength) {
  journal.Record(name + ": " + std::to_string(extra) + " bytes past its last whole record of " +
                 std::to_string(recordLength) + " bytes, not read");
}

void EmptyFile(Journal& journal, const std::string& name, EmptyFileMeans means) {
  // Stays empty for a value that is none of the enumerators; the line then ends after "empty, ".
  const char* follows = "";
  switch (means) {
    case EmptyFileMeans::FirstRecordMadeNow:
      follows = "its first record is made now";
      break;
    case EmptyFileMeans::NoProducts:
      follows = "no product for the count sheet or the stock's value";
      break;
    case EmptyFileMeans::TotalsFromZero:
      follows = "the month and year totals start again from zero";
      break;
  }
  journal.Record(name + ": empty, " + follows);
}

void MovementFilesNotHeld(Journal& journal, std::size_t opensAllowed, const std::string& name) {
  journal.Record("more movement files than " + std::to_string(opensAllowed) + " opens: " + name +
                 " and those after it are not held open until the roll-forward");
}

// TrapRecovered repeats the number but not the description, so the number is what ties the two
// lines together.
void TrapFailure(Journal& journal, int number, const std::string& what, TrapAction action) {
  journal.Record("error " + std::to_string(number) + " (" + what + "): " + Follows(action));
}

// One failure and 12.34 seconds on error 70 give "error 70: succeeded after 1 failure, 12.3 s".
void TrapRecovered(Journal& journal, int number, int failures, double seconds) {
  journal.Record("error " + std::to_string(number) + ": succeeded after " +
                 std::to_string(failures) + (failures == 1 ? " failure, " : " failures, ") +
                 Seconds(seconds));
}

void OpenWaited(Journal& journal, const std::string& name) {
  journal.Record(name +
                 ": another open waited while the closing held the file alone, and goes ahead "
                 "now");
}

void AbandonedAtAttention(Journal& journal, int number) {
  journal.Record("error " + std::to_string(number) +
                 ": abandoned by the user (ESC), back to the menu");
}

// The error number is part of the fixed text here, not a parameter as in AbandonedAtAttention.
void GivenUpAtLockWait(Journal& journal) {
  journal.Record(
      "error 70: given up by the user (ESC) before the closing changed anything, back to the "
      "menu");
}

// The number follows "Erro" here, so a search for "error" does not find this line.
void FatalStop(Journal& journal, int number) {
  journal.Record("fatal stop: Erro " + std::to_string(number) + ", back to the menu");
}

void RestoreRefused(Journal& journal, const std::string& why) {
  journal.Record("restore refused: " + why);
}

void RestoreSaid(Journal& journal, const std::string& said) {
  journal.Record("restore: " + said);
}

// The quotes show where the member's name begins and ends, whatever spaces or commas it holds.
void RestoreSkippedMember(Journal& journal, const std::string& member) {
  journal.Record("restore: skipped the member \"" + member +
                 "\", no name of a file of the data directory");
}

void ClosingUndone(Journal& journal, const std::string& closedDate, const std::string& archiveName,
                   std::size_t restored, std::size_t removed, const std::string& folder) {
  journal.Record("restore: the closing of " + closedDate + " undone from " + archiveName + ", " +
                 FileCount(restored) + " restored, " + FileCount(removed) +
                 " removed; replaced and removed files kept in " + folder);
}

void RestoredFromDay(Journal& journal, const std::vector<std::string>& names,
                     const std::string& shown, std::size_t restored,
                     std::size_t previousVersionsMovedAside, const std::string& whereAside) {
  // A count of zero leaves out the clause about previous versions; a count of 2 adds ", 2 previous
  // versions no mark named moved aside".
  journal.Record(
      "restore: " + Listed(names) + " from " + shown + ", " + FileCount(restored) + " restored" +
      (previousVersionsMovedAside == 0 ? ""
                                       : ", " + std::to_string(previousVersionsMovedAside) +
                                             " previous versions no mark named moved aside") +
      "; " + whereAside);
}

}  // namespace fm::event
