/*
 * Pins the wording of the lines that the event functions write to a journal, and the predicates
 * that later recognise some of those lines by their text. Each event function takes a journal and
 * its values, formats one line and records it; a fake journal keeps the lines in memory for
 * comparison. The first test runs a table of calls against their exact text. The second records a
 * few events and asks the predicates about each line, so a change of wording that breaks
 * recognition shows up here.
 */
#include "platform/journal_events.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/fake/fake_journal.h"

namespace fm::event {
namespace {

// The lines as the support technician's scripts read them: each event with
// values that reach every part of its line (plurals, what is said only
// sometimes), and the line exactly.
TEST(JournalEvents, EachEventWritesItsLineExactly) {
  // Three different values, one of them negative, so that a swapped order or a lost sign would
  // show in the text. The lambdas that use it capture it by reference, so it has to outlive the
  // loop over the table.
  const SharedInts shared{-5, 1, 9};
  // Several events appear more than once because their values choose the wording: singular or
  // plural, a clause left out, a different reason. A new branch in an event's text needs a row of
  // its own here. Where a file's size is given with a record length, the counts are derived: 60
  // bytes read at 20 a record are 3 records, and 45 bytes appended are 2 records and 5 bytes of
  // one not whole.
  const struct {
    std::function<void(Journal&)> record;
    // Compared character for character. Seconds are written with one decimal: 2.04 gives "2.0",
    // 3.96 gives "4.0", and 83.25, which a double holds exactly, gives "83.2" because the tie goes
    // to the even digit.
    std::string line;
  } cases[] = {
      {[](Journal& j) { StartRefused(j, "no terminal"); }, "start refused: no terminal"},
      {[](Journal& j) { RestoreStopped(j, "disk full"); }, "restore stopped: disk full"},
      {[](Journal& j) { PrinterCommandSaid(j, "request id is Caixa-7"); },
       "printer command said: request id is Caixa-7"},
      {[&](Journal& j) { NotStartedFromMenu(j, shared); },
       "start: not started from the menu (FM_SHARED -5 1 9), nothing done"},
      {[&](Journal& j) { ClosingStarted(j, "15/03/26", shared); },
       "start: closing of 15/03/26 (FM_SHARED -5 1 9)"},
      {[](Journal& j) { StepReached(j, 9, "guards", "", 3); }, "step 9: guards"},
      {[](Journal& j) { StepReached(j, 27, "daily maintenance", "archive", 2.04); },
       "step 27: daily maintenance (archive took 2.0 s)"},
      {[](Journal& j) {
         // Two files are joined with "and", and both dates are given, so the line names the
         // closing that stopped. The row after this one passes empty dates, which selects the text
         // saying that no FMENCMOV.ANT names it.
         BlockedByPreviousVersions(j, {"A.ANT", "B.ANT"}, "FMENCMOV.ANT", "14/03/26", "15/03/26");
       },
       "refused: A.ANT and B.ANT block the closing (the closing of 14/03/26 to 15/03/26 stopped "
       "in its maintenance); nothing changed, fmencmov --restore is the way back"},
      {[](Journal& j) { BlockedByPreviousVersions(j, {"A.ANT"}, "FMENCMOV.ANT", "", ""); },
       "refused: A.ANT block the closing (no FMENCMOV.ANT names the closing that left them); "
       "nothing changed, fmencmov --restore is the way back"},
      {[](Journal& j) { RollForwardFinished(j, "14/03/26", "15/03/26", 3); },
       "the closing of 14/03/26 had moved the date on to 15/03/26: its 3 previous versions left "
       "and its mark removed"},
      {[](Journal& j) {
         // One link takes the singular, "is a symbolic link". The flag is false, so nothing is
         // added after the name.
         DataFileLinksRefused(j, {{"FMPARAM.ARQ", false}});
       },
       "refused: FMPARAM.ARQ is a symbolic link in a data file's place; nothing changed"},
      {[](Journal& j) {
         // Two links take the plural and are joined with a comma, unlike the "and" used for
         // blocked files. The flag set to true adds "(to nothing)" after that name alone.
         DataFileLinksRefused(j, {{"A.ARQ", false}, {"B.ARQ", true}});
       },
       "refused: A.ARQ, B.ARQ (to nothing) are symbolic links in a data file's place; nothing "
       "changed"},
      {[](Journal& j) { SafetyArchiveWritten(j, "FMENCMOV.BKP", 12, 3456); },
       "safety archive FMENCMOV.BKP: 12 files, 3456 bytes archived"},
      {[](Journal& j) { KeptArchiveDropped(j, "BKP/1260310.ZIP"); },
       "kept archive BKP/1260310.ZIP dropped: the disk could not hold one more"},
      {[](Journal& j) { ArchiveNotKept(j, "BKP/1260315.ZIP", "no room"); },
       "safety archive not kept as BKP/1260315.ZIP: no room"},
      {[](Journal& j) { MovementFileShrunk(j, "FMVVISTA.AMV", 40, 60); },
       "FMVVISTA.AMV: 40 bytes, fewer than the 60 the closing read: shrunk by another PC; left "
       "as found, the date does not move on"},
      {[](Journal& j) { MovementFileChanged(j, "FMVVISTA.AMV", 60); },
       "FMVVISTA.AMV: changed inside the 60 bytes the closing read by another PC; left as found, "
       "the date does not move on"},
      {[](Journal& j) { MovementsMovedOn(j, "FMVVISTA.AMV", 20, 60, 20, "16/03/26"); },
       "FMVVISTA.AMV: 1 record appended after the 3 records the closing read, moved on to "
       "16/03/26"},
      {[](Journal& j) { MovementsMovedOn(j, "FMVVISTA.AMV", 45, 60, 20, "16/03/26"); },
       "FMVVISTA.AMV: 2 records and 5 bytes of one not whole appended after the 3 records the "
       "closing read, moved on to 16/03/26"},
      {[](Journal& j) { MovementFileMadeMeanwhile(j, "FM00019.AMV", 23, "16/03/26"); },
       "FM00019.AMV: made by another PC after its merge looked for it; its 23 bytes stay for "
       "16/03/26"},
      {[](Journal& j) { Closed(j, "15/03/26", "16/03/26", 83.25); },
       "closed 15/03/26; the movement date is now 16/03/26; 83.2 s in all"},
      {[](Journal& j) { HandOffWithoutLockFile(j, "FMLOCK.ARQ", "permission denied"); },
       "hand-off without FMLOCK.ARQ (permission denied)"},
      {[](Journal& j) { SafetyArchiveGivenUp(j); }, "safety archive given up unfinished"},
      {[&](Journal& j) { HandOff(j, "ZEDAZO", shared); }, "hand-off to ZEDAZO (FM_SHARED -5 1 9)"},
      {[](Journal& j) { WalkInMerged(j, {.previous = 4, .ofTheDay = 2, .keptOpen = 5}); },
       "walk-in entries: 4 previous, 2 of the day, 5 open kept"},
      {[](Journal& j) {
         // The sums differ in every field, 1 + 10, 2 + 20 and 3 + 30, so a field added to the
         // wrong total would change the line.
         MergedRecords all{.previous = 1, .ofTheDay = 2, .keptOpen = 3};
         all += MergedRecords{.previous = 10, .ofTheDay = 20, .keptOpen = 30};
         AgreementsMerged(j, 2, all);
       },
       "agreements: 2 merged; entries 11 previous, 22 of the day, 33 open kept"},
      {[](Journal& j) { SoleOpenUnproved(j, "FMPARAM.ARQ", "no lease on a share"); },
       "exclusive opens rest on the suite's share marker alone (FMPARAM.ARQ: no lease on a "
       "share): a PC through the file server that has a file open is not seen"},
      {[](Journal& j) { TornLastRecord(j, "FMCRAVUL.ARQ", 7, 23); },
       "FMCRAVUL.ARQ: 7 bytes past its last whole record of 23 bytes, not read"},
      {[](Journal& j) { EmptyFile(j, "FMPARFIN.ARQ", EmptyFileMeans::FirstRecordMadeNow); },
       "FMPARFIN.ARQ: empty, its first record is made now"},
      {[](Journal& j) { EmptyFile(j, "FMPROD.ARQ", EmptyFileMeans::NoProducts); },
       "FMPROD.ARQ: empty, no product for the count sheet or the stock's value"},
      {[](Journal& j) { EmptyFile(j, "FMESTAT.ARQ", EmptyFileMeans::TotalsFromZero); },
       "FMESTAT.ARQ: empty, the month and year totals start again from zero"},
      {[](Journal& j) { MovementFilesNotHeld(j, 16, "FM00020.AMV"); },
       "more movement files than 16 opens: FM00020.AMV and those after it are not held open "
       "until the roll-forward"},
      {[](Journal& j) { TrapFailure(j, 25, "write lp0", TrapAction::RetryAfterKey); },
       "error 25 (write lp0): shown to the user, tried again after a key (ESC abandons)"},
      {[](Journal& j) { TrapFailure(j, 70, "lock A.ARQ", TrapAction::RetryEachSecond); },
       "error 70 (lock A.ARQ): held by another PC: tried again every second"},
      {[](Journal& j) { TrapFailure(j, 61, "write A.ARQ", TrapAction::Fatal); },
       "error 61 (write A.ARQ): fatal"},
      {[](Journal& j) { TrapRecovered(j, 70, 1, 1.0); },
       "error 70: succeeded after 1 failure, 1.0 s"},
      {[](Journal& j) { TrapRecovered(j, 70, 4, 3.96); },
       "error 70: succeeded after 4 failures, 4.0 s"},
      {[](Journal& j) { OpenWaited(j, "FM00019.ARQ"); },
       "FM00019.ARQ: another open waited while the closing held the file alone, and goes ahead "
       "now"},
      {[](Journal& j) { AbandonedAtAttention(j, 27); },
       "error 27: abandoned by the user (ESC), back to the menu"},
      {[](Journal& j) { GivenUpAtLockWait(j); },
       "error 70: given up by the user (ESC) before the closing changed anything, back to the "
       "menu"},
      {[](Journal& j) { FatalStop(j, 62); }, "fatal stop: Erro 62, back to the menu"},
      {[](Journal& j) { RestoreRefused(j, "a closing runs"); }, "restore refused: a closing runs"},
      {[](Journal& j) { RestoreSaid(j, "FMVVISTA.AMV: kept as found"); },
       "restore: FMVVISTA.AMV: kept as found"},
      {[](Journal& j) { RestoreSkippedMember(j, "../x"); },
       "restore: skipped the member \"../x\", no name of a file of the data directory"},
      {[](Journal& j) {
         // The counts 1 and 2 exercise both forms in a single line: "1 file restored" but "2 files
         // removed".
         ClosingUndone(j, "15/03/26", "FMENCMOV.BKP", 1, 2, "BKP/RESTORE-20260315-221503");
       },
       "restore: the closing of 15/03/26 undone from FMENCMOV.BKP, 1 file restored, 2 files "
       "removed; replaced and removed files kept in BKP/RESTORE-20260315-221503"},
      {[](Journal& j) {
         // A count of 0 previous versions leaves their clause out entirely; the next row passes 3
         // and gets it. The last argument is free text and closes the line after a semicolon.
         RestoredFromDay(j, {"A.ARQ", "B.ARQ"}, "BKP/1260315.ZIP", 2, 0, "nothing was replaced");
       },
       "restore: A.ARQ and B.ARQ from BKP/1260315.ZIP, 2 files restored; nothing was replaced"},
      {[](Journal& j) { RestoredFromDay(j, {"A.ARQ"}, "BKP/1260315.ZIP", 1, 3, "all in F"); },
       "restore: A.ARQ from BKP/1260315.ZIP, 1 file restored, 3 previous versions no mark named "
       "moved aside; all in F"},
  };
  // A fresh journal for each row keeps the lines apart, so the count checked below belongs to this
  // one call.
  for (const auto& c : cases) {
    FakeJournal journal;
    c.record(journal);
    // An event must write exactly one line. This check stops the test when it fails, because the
    // next one reads events[0], which would not exist in an empty journal. The expected line is
    // printed to tell which row failed.
    ASSERT_EQ(journal.events.size(), 1u) << c.line;
    EXPECT_EQ(journal.events[0], c.line);
  }
}

// The journal file knows a run's first line, one that did nothing, and the
// hand-off by the lines these events write.
TEST(JournalEvents, TheStartAndTheHandOffAreKnownByTheirLines) {
  // All four events go into one journal, and the indexes below depend on the order in which they
  // are recorded here.
  FakeJournal journal;
  NotStartedFromMenu(journal, {0, 0, 0});
  ClosingStarted(journal, "15/03/26", {0, 1, 0});
  HandOff(journal, "ZEDAZO", {0, 1, 0});
  // An ordinary step line serves as the counterexample: none of the three predicates may accept
  // it.
  StepReached(journal, 9, "guards", "", 0);
  // The references are taken only after the last event is recorded, since growing the list could
  // move its elements and leave earlier references dangling.
  const std::string& nothing = journal.events[0];
  const std::string& started = journal.events[1];
  const std::string& handOff = journal.events[2];
  const std::string& step = journal.events[3];
  // A run that was not started from the menu counts as a start and also as one that did nothing,
  // so the two predicates overlap on this line. A caller looking for a real closing has to ask
  // both.
  EXPECT_TRUE(IsRunStart(nothing) && DidNothing(nothing) && !IsHandOff(nothing));
  // Also a start, but of a closing that went ahead. Only the "nothing done" predicate separates it
  // from the line before, although both carry the same shared values in brackets.
  EXPECT_TRUE(IsRunStart(started) && !DidNothing(started) && !IsHandOff(started));
  // The hand-off line is recognised on its own and must not pass for the start of another run.
  EXPECT_TRUE(!IsRunStart(handOff) && IsHandOff(handOff));
  EXPECT_TRUE(!IsRunStart(step) && !DidNothing(step) && !IsHandOff(step));
}

}  // namespace
}  // namespace fm::event
