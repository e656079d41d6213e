// What a closing tells the support's journal: its start, the steps it
// reached, every failure with what followed, and how it ended.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "closing/closing_sequence.h"
#include "files/byte_codec.h"
#include "fixtures/builders.h"
#include "fixtures/report_fixtures.h"
#include "fixtures/test_run.h"
#include "platform/dos_error.h"

namespace fm {
namespace {

// The events from the first that begins with `first` on, each of them
// beginning with the next of `prefixes` in order (others may lie between).
::testing::AssertionResult InOrder(const std::vector<std::string>& events,
                                   const std::vector<std::string>& prefixes) {
  std::size_t at = 0;
  for (const std::string& prefix : prefixes) {
    while (at < events.size() && events[at].rfind(prefix, 0) != 0) ++at;
    if (at == events.size()) {
      std::string all;
      for (const auto& e : events) all += "\n  " + e;
      return ::testing::AssertionFailure() << "no \"" << prefix << "\" in order among:" << all;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

TEST(Journal, ALockWaitARetriedPrinterErrorAndAFatalStop) {
  test::TestRun t;
  test::ParamBuilder p;
  p.movementDate = "14/05/99";
  t.WriteFile("FMPARAM.ARQ", p.Bytes());
  t.WriteFile("FMLOCK.ARQ", {});
  // An amount the daily report cannot print: fatal 6 after the C.I. list.
  t.WriteFile("FMVVISTA.AMV", test::MovementFileBytes({{101, 95, -5}, {102, std::nan(""), 0}}));
  // Another PC holds the parameters for two seconds at the start.
  auto otherPc = t.files.Open("FMPARAM.ARQ", 500, ShareMode::Shared);
  otherPc->LockWhole();
  t.console.onPause = [&](int pause) {
    if (pause == 2) otherPc->UnlockWhole();
  };
  // The printer is out of paper at its first byte; a key retries.
  t.printer.FailWrite(1, dos::kOutOfPaper);
  t.console.Type("SN150599S").Key(FakeConsole::kEnter).Key(FakeConsole::kEnter);
  // Pressed later than the lock wait's two seconds, when each is asked.
  t.console.Wait(5).Type("x");  // the paper put in
  t.console.Wait(5).Type("x");  // the fatal screen's key

  EXPECT_EQ(t.RunToHandOff(), "ZEDAZO");

  const std::vector<std::string>& events = t.journal.events;
  EXPECT_TRUE(InOrder(events, {
                                  "error 70 (lock FMPARAM.ARQ: ",
                                  "error 70: succeeded after 2 failures, 2.0 s",
                                  "start: closing of 14/05/99 (FM_SHARED 0 1 0)",
                                  "step 9: guards",
                                  "step 12: quote files",
                                  "step 13: safety archive and backup offer",
                                  "step 16: next date",
                                  "step 19: printout of the day closing, next date 15/05/99",
                                  "error 27 (",
                                  "error 27: succeeded after 1 failure",
                                  "error 6 (",
                                  "fatal stop: Erro 6, back to the menu",
                                  "safety archive given up unfinished",
                                  "hand-off to ZEDAZO (FM_SHARED 0 1 0)",
                              }));
  // The lock wait is one line however long it lasts, not one a second.
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const std::string& e) { return e.rfind("error 70 (", 0) == 0; }),
            1);
  EXPECT_NE(
      events[std::find_if(events.begin(), events.end(),
                          [](const std::string& e) { return e.rfind("error 27 (", 0) == 0; }) -
             events.begin()]
          .find("shown to the user, tried again after a key"),
      std::string::npos);
}

TEST(Journal, ACompletedClosingEndsWithTheNewDateAndItsTime) {
  test::TestRun t;
  test::ParamBuilder p;
  p.movementDate = "14/05/99";
  t.WriteFile("FMPARAM.ARQ", p.Bytes());
  t.WriteFile("FMLOCK.ARQ", {});
  t.WriteFile("FMCAIXA.ARQ", test::Bytes(1, 'C'));
  t.WriteFile("FMVVISTA.AMV", test::MovementFileBytes({{101, 95, -5}}));
  // A walk-in entry file torn by a stop in the middle of a record.
  t.WriteFile("FMCRAVUL.ARQ", test::Bytes(23 + 5, 0));
  t.console.Type("SN150599S").Key(FakeConsole::kEnter).Key(FakeConsole::kEnter);
  t.console.Wait(1).Key("S");

  EXPECT_EQ(t.RunToHandOff(), "ZEDAZO");

  EXPECT_TRUE(
      InOrder(t.journal.events,
              {"start: closing of 14/05/99",
               "FMESTAT.ARQ: empty, the month and year totals start again from zero",
               "step 26: no month-end maintenance", "step 27: daily maintenance",
               "FMCRAVUL.ANT: 5 bytes past its last whole record of 23 bytes, not read",
               "walk-in entries: 1 previous, 0 of the day, 0 open kept", "agreements: 0 merged",
               "step 28: roll-forward", "FMPARFIN.ARQ: empty, its first record is made now",
               "closed 14/05/99; the movement date is now 15/05/99; ", "hand-off to ZEDAZO"}));
  EXPECT_EQ(std::count_if(t.journal.events.begin(), t.journal.events.end(),
                          [](const std::string& e) { return e.rfind("FMCRAVUL.ANT: ", 0) == 0; }),
            1);
}

}  // namespace
}  // namespace fm
