/*
 * Provokes failures, such as a lock held through a second open of the same file or a printer write
 * that fails, and checks which way the error trap goes: try again, skip, or leave by throwing
 * HandOff. The fixture first puts a status text on the screen, so a test can see the trap's
 * message replace it and the old text come back. Waiting is played by the fake console: its
 * onPause hook gets the number of the pause, and there a test frees the lock that the code under
 * test waits for.
 */
#include "errors/error_trap.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "files/slots.h"
#include "fixtures/test_run.h"
#include "hand_off.h"
#include "reports/printer_output.h"
#include "ui/screen.h"

namespace fm {
namespace {

class ErrorTrapTest : public ::testing::Test {
 protected:
  ErrorTrapTest() {
    t.UseClosingScreen();
    DrawFrame(run);
    SetStatus(run, "Imprimindo...");
  }
  std::string Status(const TextScreen& s) const { return s.RowText(23, 9, 79); }
  // Columns 9 to 79 make 71 characters. The text may not be longer, because the subtraction is
  // unsigned and would wrap to a huge length.
  static std::string Padded(const std::string& text) {
    return text + std::string(71 - text.size(), ' ');
  }

  test::TestRun t;
  // Bound to a member of t, so t has to be declared before it.
  fm::Run& run = t.run;
};

TEST_F(ErrorTrapTest, LockHeldByAnotherOpenIsWaitedForWithoutAKey) {
  t.WriteFile("FMESTAT.ARQ", test::Bytes(224, 0));
  auto otherPc = t.files.Open("FMESTAT.ARQ", 16, ShareMode::Shared);
  otherPc->LockWhole();
  // Three attempts fail and each is followed by a pause. The release during the third pause lets
  // the fourth attempt through, hence exactly 3 pauses.
  t.console.onPause = [&](int pause) {
    if (pause == 3) otherPc->UnlockWhole();
  };
  OpenSlot(run, slot::kStatistics, "FMESTAT.ARQ", 16);
  LockFile(run, slot::kStatistics);

  ASSERT_EQ(t.console.pauses, 3);
  for (const TextScreen& flash : t.console.snapshots) {
    EXPECT_EQ(Status(flash), Padded("Acesso bloqueado. Aguarde..."));
    EXPECT_EQ(flash.At(23, 9).fg, 7);
    EXPECT_EQ(flash.At(23, 9).bg, 0);
  }
  EXPECT_EQ(Status(t.console.Screen()), Padded("Imprimindo..."));
  EXPECT_EQ(t.console.Screen().At(23, 9).bg, 1);
  EXPECT_EQ(t.console.KeysLeft(), 0u);
  // The lock is ours now: the other PC cannot take it.
  EXPECT_THROW(otherPc->LockWhole(), DosError);
}

// A file the closing holds alone keeps a PC through the file server waiting
// only for a moment: never while the closing itself waits.
TEST_F(ErrorTrapTest, WhileTheTrapWaitsNoOpenOfAnotherPcIsHeldBack) {
  t.WriteFile("FMESTAT.ARQ", test::Bytes(224, 0));
  // Gives the closing a file of its own to hold exclusively while it waits for the lock on a
  // different one.
  OpenSlot(run, slot::kClockProgram, "FMCAIXA.ARQ", 1, ShareMode::Exclusive);
  auto otherPc = t.files.Open("FMESTAT.ARQ", 16, ShareMode::Shared);
  otherPc->LockWhole();
  int openedMeanwhile = -1;
  t.console.onPause = [&](int) {
    // With O_NONBLOCK an open that would have to wait fails with -1 instead, so a hold kept during
    // the pause shows up as a failed check and not as a hanging test.
    openedMeanwhile = ::open(t.Data("FMCAIXA.ARQ").c_str(), O_RDONLY | O_NONBLOCK);
    otherPc->UnlockWhole();
  };
  OpenSlot(run, slot::kStatistics, "FMESTAT.ARQ", 16);
  LockFile(run, slot::kStatistics);

  EXPECT_GE(openedMeanwhile, 0) << "the PC's open waited on the closing's hold";
  ::close(openedMeanwhile);
}

// A second PC's closing that waits for the first one may be given up, as
// long as it has changed nothing; the keys typed meanwhile are kept.
TEST_F(ErrorTrapTest, EscAtALockWaitLeavesOnlyWhileNothingIsChanged) {
  for (const bool changing : {false, true}) {
    SCOPED_TRACE(changing ? "after the first change" : "before any change");
    test::TestRun t;
    t.WriteFile("FMESTAT.ARQ", test::Bytes(224, 0));
    // This flag alone separates the two rounds; the keys and the lock are the same in both.
    t.run.trap.EscapeAtLockWait = !changing;
    auto otherPc = t.files.Open("FMESTAT.ARQ", 16, ShareMode::Shared);
    otherPc->LockWhole();
    // The keys arrive only after the wait has begun, so the ESC is noticed at the second pause,
    // well before the release at the fourth.
    t.console.Wait(1.5).Type("S").Key(FakeConsole::kEsc).Type("N");
    t.console.onPause = [&](int pause) {
      if (pause == 4) otherPc->UnlockWhole();
    };
    OpenSlot(t.run, slot::kStatistics, "FMESTAT.ARQ", 16);
    if (!changing) {
      EXPECT_THROW(LockFile(t.run, slot::kStatistics), HandOff);
      EXPECT_EQ(t.console.pauses, 2);
      EXPECT_EQ(t.journal.events.back(),
                "error 70: given up by the user (ESC) before the closing changed anything, "
                "back to the menu");
      // The S typed before the ESC is used up along with it, so the next key read is the N.
      WaitKey(t.run);
      EXPECT_EQ(t.run.keys.LastKey, "N") << "the key typed after the ESC is kept";
      continue;
    }
    // Here the ESC does not end the wait: the lock is taken after the release at pause 4, and all
    // three keys are still queued in the order typed.
    LockFile(t.run, slot::kStatistics);
    EXPECT_EQ(t.console.pauses, 4);
    for (const char* kept : {"S", "\x1b", "N"}) {
      WaitKey(t.run);
      EXPECT_EQ(t.run.keys.LastKey, kept) << "the keys typed at the wait are read next";
    }
  }
}

TEST_F(ErrorTrapTest, PrinterOutOfPaperIsShownAndRetriedAfterAKey) {
  t.printer.FailWrite(1, dos::kOutOfPaper);
  // Keys typed before the message appeared must not count as an answer to it. These 15 are thrown
  // away, and only the x that comes after the wait starts the retry.
  t.console.Type("123456789012345");  // typed ahead while printing
  t.console.Wait(1).Type("x");
  PrintText(run, "linha 1");

  // The text is there once: the failed write left nothing, and the retry sent it whole.
  EXPECT_EQ(t.printer.bytes, "linha 1");
  EXPECT_EQ(t.console.KeysLeft(), 0u);
  ASSERT_EQ(t.console.snapshots.size(), 16u);  // 15 dropped, then the key that retries
  EXPECT_EQ(Status(t.console.snapshots.back()),
            Padded("Impressora desligada ou sem papel. Verifique. Tecle algo..."));
  ASSERT_GE(t.console.sounds.size(), 2u);
  EXPECT_EQ(t.console.sounds[0], (Sound{70, 3}));
  EXPECT_EQ(t.console.sounds[1], (Sound{37, 5}));
  EXPECT_EQ(Status(t.console.Screen()), Padded("Imprimindo..."));
}

TEST_F(ErrorTrapTest, AttentionMessagesByNumber) {
  struct Case {
    int number;
    std::string message;
  } cases[] = {
      {24, "Impressora desconectada. Verifique. Tecle algo..."},
      {25, "Impressora desativada. Verifique. Tecle algo..."},
      {27, "Impressora desligada ou sem papel. Verifique. Tecle algo..."},
      {57, "Erro de Entrada/Saida ou disquete nao formatado. Tecle algo..."},
      {71, "Nao ha disco no drive <A>. Verifique. Tecle algo..."},
  };
  for (const auto& c : cases) {
    t.console.Wait(1).Type("x");
    // One console serves all the cases, so the snapshots are emptied each time; a single one then
    // means that one key was enough to leave the message.
    t.console.snapshots.clear();
    EXPECT_EQ(ErrorTrap(run, c.number), TrapOutcome::Retry);
    ASSERT_EQ(t.console.snapshots.size(), 1u);
    EXPECT_EQ(Status(t.console.snapshots[0]), Padded(c.message)) << c.number;
  }
}

TEST_F(ErrorTrapTest, EscapeAtThePrinterMessageAbandons) {
  t.printer.FailWrite(1, dos::kPrinterFault);
  // The same message as for a retry, but ESC throws out of PrintText, so the write is not tried
  // again and nothing reaches the printer.
  t.console.Wait(1).Key(FakeConsole::kEsc);
  EXPECT_THROW(PrintText(run, "x"), HandOff);
  EXPECT_EQ(t.printer.bytes, "");
  EXPECT_EQ(Status(t.console.Screen()), Padded("Aguarde..."));
}

TEST_F(ErrorTrapTest, FileNotFoundIsSkippedOnlyWhileTheAntSearchIsPending) {
  // The flag is good for one missing file. The first error 53 is skipped and clears it; the
  // second, with the flag at 0, goes to the fatal screen.
  run.trap.AntCheckPending = 1;
  EXPECT_EQ(ErrorTrap(run, dos::kFileNotFound), TrapOutcome::Skip);
  EXPECT_EQ(run.trap.AntCheckPending, 0);
  t.console.Wait(1).Type("x");
  EXPECT_THROW(ErrorTrap(run, dos::kFileNotFound), HandOff);
  EXPECT_EQ(t.Row(22).substr(6, 60),
            "Erro  53 . Anote e informe a TECNOVALE. Tecle algo...       ");
}

TEST_F(ErrorTrapTest, UnknownErrorShowsTheFatalScreen) {
  // ESC has no special meaning on the fatal screen: as with the x in the test above, the way out
  // is HandOff.
  t.console.Wait(1).Key(FakeConsole::kEsc);
  try {
    ErrorTrap(run, 62);
    FAIL();
  } catch (const HandOff& h) {
    EXPECT_EQ(h.program, "ZEDAZO");
  }
  const TextScreen& s = t.console.Screen();
  EXPECT_EQ(s.RowText(22, 7, 59), "Erro  62 . Anote e informe a TECNOVALE. Tecle algo...");
  // One corner, 68 line characters and the other corner fill the 70 columns from 4 to 73, where
  // the sides checked below also stand.
  EXPECT_EQ(s.RowText(8, 4, 73), "\xC9" + std::string(68, '\xCD') + "\xBB");
  EXPECT_EQ(s.RowText(15, 4, 73), "\xC8" + std::string(68, '\xCD') + "\xBC");
  EXPECT_EQ(s.RowText(9, 5, 58), "              Rizezev ed Azidadodi - BOTICA Versao 5.2");
  EXPECT_EQ(s.RowText(11, 5, 46), "                        TECNOVALE SISTEMAS");
  EXPECT_EQ(s.At(12, 4).ch, 0xBA);
  EXPECT_EQ(s.At(12, 73).ch, 0xBA);
  EXPECT_EQ(s.WindowTop(), 1);
}

TEST_F(ErrorTrapTest, GuardRetriesTheSameOperationAfterALock) {
  // Calls 1 and 2 throw and each costs one pause; call 3 succeeds. Guard therefore runs the whole
  // operation again after each failure, so what it is given must bear being repeated.
  int calls = 0;
  bool done = Guard(run, [&] {
    if (++calls < 3) throw DosError(dos::kPermissionDenied, "held");
  });
  EXPECT_TRUE(done);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(t.console.pauses, 2);
}

}  // namespace
}  // namespace fm
