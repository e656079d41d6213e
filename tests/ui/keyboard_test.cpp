/*
 * Runs the blocking key routines against a scripted console. Each test queues its keys, calls the
 * routine, then checks the key state in run, the sounds played and the screen snapshots. The keys
 * must be queued before the call, because the test cannot act again until the routine returns.
 */
#include "ui/keyboard.h"

#include <gtest/gtest.h>

#include "fixtures/test_run.h"
#include "hand_off.h"
#include "ui/screen.h"

namespace fm {
namespace {

const Sound kErrorLow{70, 3}, kErrorHigh{37, 5};
const Sound kReminderHigh{1000, 2}, kReminderLow{600, 3};

int Count(const std::vector<Sound>& sounds, Sound s) {
  return static_cast<int>(std::count(sounds.begin(), sounds.end(), s));
}

class KeyboardTest : public ::testing::Test {
 protected:
  KeyboardTest() {
    t.UseClosingScreen();
    DrawFrame(run);
  }
  test::TestRun t;
  fm::Run& run = t.run;
};

TEST_F(KeyboardTest, WaitKeyUpperCasesLetters) {
  t.console.Type("s");
  WaitKey(run);
  EXPECT_EQ(run.keys.LastKey, "S");
  t.console.Key(FakeConsole::kLeft);
  WaitKey(run);
  // The explicit length is needed because the key text begins with a NUL byte: a plain literal
  // would end there and compare as empty.
  EXPECT_EQ(run.keys.LastKey, std::string("\0K", 2));
}

TEST_F(KeyboardTest, WaitKeyRemindsAfterAbout60And120Seconds) {
  struct Case {
    // The second start is 70 seconds before midnight, so the mark at 60 falls before the clock
    // wraps and the one at 120 falls 50 seconds after it.
    double start;
  } cases[] = {{10 * 3600}, {86400 - 70}};  // also across midnight
  for (auto c : cases) {
    test::TestRun local;
    local.console.SetClock(c.start);
    local.console.Wait(125).Type("X");
    WaitKey(local.run);
    EXPECT_EQ(Count(local.console.sounds, kReminderHigh), 2) << c.start;
    EXPECT_EQ(Count(local.console.sounds, kReminderLow), 2) << c.start;
    EXPECT_EQ(local.run.keys.LastKey, "X");
  }
}

TEST_F(KeyboardTest, AskYesNoTakesLowerCaseAndShowsItUpper) {
  run.keys.QuestionText = "Confirma";
  t.console.Type("n");
  AskYesNo(run);
  EXPECT_EQ(run.keys.Answer, "N");
  // While waiting the question stood on the status line with its answer cell.
  const TextScreen& asked = t.console.snapshots.back();
  // The text fills columns 9 to 26, 18 characters, which puts the answer cell at column 27.
  EXPECT_EQ(asked.RowText(23, 9, 26), "Confirma? <S/N> = ");
  EXPECT_EQ(asked.At(23, 27).bg, 3);
  EXPECT_EQ(asked.At(23, 27).fg, 1);
  EXPECT_TRUE(asked.CursorVisible());
  // Afterwards the status line is blank again.
  EXPECT_EQ(t.Row(23).substr(8, 71), std::string(71, ' '));
  EXPECT_EQ(t.console.sounds.front(), (Sound{0, 0}));  // the question's beep
}

TEST_F(KeyboardTest, AskYesNoRefusesOtherKeysWithTheErrorTone) {
  run.keys.QuestionText = "Confirma";
  t.console.Key(FakeConsole::kEnter).Type(" 5").Key(FakeConsole::kUp).Type("s");
  AskYesNo(run);
  EXPECT_EQ(run.keys.Answer, "S");
  // Enter, the space, the 5 and Up are the four refused keys; each sounds the low and the high
  // tone once, and the s then ends the question.
  EXPECT_EQ(Count(t.console.sounds, kErrorLow), 4);
  EXPECT_EQ(Count(t.console.sounds, kErrorHigh), 4);
}

TEST_F(KeyboardTest, ArrowsAnswerYesAndNo) {
  run.keys.QuestionText = "Confirma";
  t.console.Key(FakeConsole::kLeft);
  AskYesNo(run);
  EXPECT_EQ(run.keys.Answer, "S");
  t.console.Key(FakeConsole::kRight);
  AskYesNo(run);
  EXPECT_EQ(run.keys.Answer, "N");
}

TEST_F(KeyboardTest, EscapeAnswersEscAndCheckEscapeReturnsToTheMenu) {
  run.keys.QuestionText = "Confirma";
  t.console.Key(FakeConsole::kEsc);
  AskYesNo(run);
  EXPECT_EQ(run.keys.Answer, "\x1b");
  try {
    // No key is queued for this call: CheckEscape acts on the ESC that AskYesNo left in run.
    CheckEscape(run);
    FAIL() << "CheckEscape returned on ESC";
  } catch (const HandOff& h) {
    EXPECT_EQ(h.program, "ZEDAZO");
  }
  EXPECT_EQ(t.Row(23).substr(8, 10), "Aguarde...");
}

TEST_F(KeyboardTest, CheckEscapeReturnsOnOtherKeys) {
  run.keys.LastKey = "S";
  EXPECT_NO_THROW(CheckEscape(run));
}

}  // namespace
}  // namespace fm
