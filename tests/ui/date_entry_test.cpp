/*
 * Drives EnterNextDate with scripted keys and checks the date it stores, the tones and the
 * screens. The fake console keeps a snapshot at each key read, so snapshot i shows what i earlier
 * keys have done. A full date takes six digits, which puts the first question at snapshot 6 when
 * nothing was refused or taken back. Tests with several cases build a new TestRun for each, as
 * keys, sounds and snapshots pile up.
 */
#include "ui/date_entry.h"

#include <gtest/gtest.h>

#include "fixtures/test_run.h"
#include "hand_off.h"

namespace fm {
namespace {

const char* const kConfirm = "Confirma";
const char* const kMonthOrYear = "ATENCAO! VOCE MUDOU O MES OU O ANO. TEM CERTEZA";
const char* const kSameDay = "ATENCAO! VOCE NAO MUDOU O DIA. TEM CERTEZA";
const Sound kErrorLow{70, 3}, kErrorHigh{37, 5};

// An error is the low tone directly followed by the high one; either alone does not count. Writing
// i + 1 on the left keeps an empty list from wrapping around.
int ErrorTones(const std::vector<Sound>& sounds) {
  int n = 0;
  for (std::size_t i = 0; i + 1 < sounds.size(); ++i)
    if (sounds[i] == kErrorLow && sounds[i + 1] == kErrorHigh) ++n;
  return n;
}

// The colours and the day being closed that every screen test starts from.
void Prepare(test::TestRun& t, const char* currentDate = "15/03/98") {
  t.UseClosingScreen();
  t.run.params.CurrentDate = currentDate;
}

class DateEntryTest : public ::testing::Test {
 protected:
  DateEntryTest() { Prepare(t); }
  // The field's eight columns as the screen showed them at key read `i`.
  std::string FieldAt(std::size_t i) const { return t.console.snapshots.at(i).RowText(11, 48, 55); }
  // The status line at key read `i`.
  std::string StatusAt(std::size_t i) const { return t.console.snapshots.at(i).RowText(23, 9, 79); }
  // The question being asked at key read `i`, without its "? <S/N> = ".
  std::string QuestionAt(std::size_t i) const {
    // When no question is on the line, find gives npos and the whole status line is returned, so a
    // comparison with a question fails.
    std::string status = StatusAt(i);
    return status.substr(0, status.find("? <S/N> = "));
  }

  test::TestRun t;
  fm::Run& run = t.run;
};

TEST_F(DateEntryTest, ShowsTheEmptyFieldAndFillsInTheSeparators) {
  run.params.CurrentDate = "31/01/03";
  // Two answers are enough: the month changes from 01 to 02, but the day changes too, so the
  // same-day question is not asked.
  t.console.Type("010203").Type("SS");
  EnterNextDate(run);
  EXPECT_EQ(run.dates.NextDate, "01/02/03");
  const TextScreen& first = t.console.snapshots.at(0);
  EXPECT_EQ(first.RowText(11, 20, 47), "Data do Proximo Movimento = ");
  EXPECT_EQ(first.RowText(23, 9, 67),
            "Entre com a data do proximo movimento no formato:  dd mm aa");
  EXPECT_EQ(FieldAt(0), "  /  /  ");
  // The field is drawn with the run's background colour, 1, as its text colour on the field
  // colour, 3.
  EXPECT_EQ(first.At(11, 48).bg, 3);
  EXPECT_EQ(first.At(11, 48).fg, 1);
  EXPECT_EQ(first.CursorRow(), 11);
  EXPECT_EQ(first.CursorColumn(), 48);
  EXPECT_TRUE(first.CursorVisible());
  EXPECT_EQ(first.CursorStart(), 6);
  EXPECT_EQ(first.CursorEnd(), 7);
  EXPECT_EQ(FieldAt(2), "01/  /  ");  // the "/" came without a key
  // The field starts at column 48; two digits and the separator bring the cursor to 51.
  EXPECT_EQ(t.console.snapshots.at(2).CursorColumn(), 51);
  EXPECT_EQ(FieldAt(5), "01/02/0 ");
  // Once accepted, the date stands in the normal colours while asked about.
  EXPECT_EQ(FieldAt(6), "01/02/03");
  EXPECT_EQ(t.console.snapshots.at(6).At(11, 48).fg, 15);
  EXPECT_EQ(t.console.snapshots.at(6).At(11, 48).bg, 1);
  EXPECT_EQ(QuestionAt(6), kConfirm);
  EXPECT_EQ(QuestionAt(7), kMonthOrYear);
  // No key left over means that no question was skipped.
  EXPECT_EQ(t.console.KeysLeft(), 0u);
}

TEST_F(DateEntryTest, BackspaceAfterASeparatorTakesTheDigitBeforeIt) {
  struct Case {
    const char* before;  // typed before the backspace
    const char* field;   // the field just after it
    int cursorColumn;    // where the next digit goes
    const char* rest;    // typed after it, with the answers
    const char* result;
  } cases[] = {
      {"15", "1 /  /  ", 49, "60398S", "16/03/98"},    // position 4
      {"1503", "15/0 /  ", 52, "498SSS", "15/04/98"},  // position 7
      {"150", "15/  /  ", 51, "0398SS", "15/03/98"},   // an ordinary position
      {"1", "  /  /  ", 48, "160398S", "16/03/98"},    // back to position 1
  };
  // In the first case "15" leaves the cursor behind the "/", at column 51. The backspace steps
  // over the separator, clears the 5 and stops at 49. "60398" then completes 16/03/98, which needs
  // one S, as only the day differs from 15/03/98.
  for (auto c : cases) {
    SCOPED_TRACE(c.before);
    test::TestRun local;
    Prepare(local);
    local.console.Type(c.before).Key(FakeConsole::kBackspace).Type(c.rest);
    EnterNextDate(local.run);
    EXPECT_EQ(local.console.KeysLeft(), 0u);
    // The typed digits and the backspace are all read by then: for "15" this is snapshot 3.
    std::size_t afterBackspace = std::string(c.before).size() + 1;
    const TextScreen& s = local.console.snapshots.at(afterBackspace);
    EXPECT_EQ(s.RowText(11, 48, 55), c.field);
    EXPECT_EQ(s.CursorColumn(), c.cursorColumn);
    EXPECT_TRUE(s.CursorVisible());
    EXPECT_EQ(ErrorTones(local.console.sounds), 0);
    EXPECT_EQ(local.run.dates.NextDate, c.result);
  }
}

TEST_F(DateEntryTest, RefusedKeysSoundTheErrorToneAndPrintNothing) {
  // Backspace at position 1, a letter, Enter, an arrow, a space; then one at
  // position 2 after a digit.
  t.console.Key(FakeConsole::kBackspace).Type("A").Key(FakeConsole::kEnter).Key(FakeConsole::kLeft);
  t.console.Type(" 1x").Type("60398S");
  EnterNextDate(run);
  EXPECT_EQ(run.dates.NextDate, "16/03/98");
  // Five refused keys at position 1 and the x after the digit.
  EXPECT_EQ(ErrorTones(t.console.sounds), 6);
  for (std::size_t i = 1; i <= 5; ++i)
    EXPECT_TRUE(t.console.snapshots.at(i) == t.console.snapshots.at(0)) << i;
  EXPECT_EQ(FieldAt(7), "1 /  /  ");
  // Snapshot 6 follows the accepted 1 and snapshot 7 the refused x, so the two must be equal.
  EXPECT_TRUE(t.console.snapshots.at(7) == t.console.snapshots.at(6));
}

TEST_F(DateEntryTest, RejectedDateStartsAgainFromAnEmptyField) {
  t.console.Type("140398").Type("160398").Type("S");
  EnterNextDate(run);
  EXPECT_EQ(run.dates.NextDate, "16/03/98");
  // 14/03/98 lies before the day being closed and is refused with one tone and no question. The
  // second date therefore starts at snapshot 6 and its question comes at 12.
  EXPECT_EQ(ErrorTones(t.console.sounds), 1);
  EXPECT_EQ(FieldAt(6), "  /  /  ");
  EXPECT_EQ(t.console.snapshots.at(6).CursorColumn(), 48);
  EXPECT_EQ(QuestionAt(12), kConfirm);
}

TEST_F(DateEntryTest, NoToAnyQuestionStartsAgainFromAnEmptyField) {
  struct Case {
    const char* answers;  // to the questions of 15/04/98 after 15/03/98
    std::size_t questionsAsked;
  } cases[] = {{"N", 1}, {"SN", 2}, {"SSN", 3}};
  for (auto c : cases) {
    SCOPED_TRACE(c.answers);
    test::TestRun local;
    Prepare(local);
    local.console.Type("150498").Type(c.answers).Type("160398S");
    EnterNextDate(local.run);
    EXPECT_EQ(local.run.dates.NextDate, "16/03/98");
    // Six digits and the answers come before the new field: "SN" makes it snapshot 8.
    std::size_t restart = 6 + c.questionsAsked;
    EXPECT_EQ(local.console.snapshots.at(restart).RowText(11, 48, 55), "  /  /  ");
    EXPECT_EQ(local.console.KeysLeft(), 0u);
  }
}

TEST_F(DateEntryTest, QuestionsComeInTheirOrder) {
  // From November to January the month number falls while the date moves on, so the year has to
  // count first. Month, year and same day all apply here, which brings up all three questions.
  run.params.CurrentDate = "15/11/98";
  t.console.Type("150199").Type("SSS");
  EnterNextDate(run);
  EXPECT_EQ(run.dates.NextDate, "15/01/99");
  EXPECT_EQ(QuestionAt(6), kConfirm);
  EXPECT_EQ(QuestionAt(7), kMonthOrYear);
  EXPECT_EQ(QuestionAt(8), kSameDay);
  EXPECT_EQ(t.console.KeysLeft(), 0u);
}

TEST_F(DateEntryTest, EscapeAtTheFieldOrAtAQuestionReturnsToTheMenu) {
  // ESC at the empty field, after two digits, at the first question, and at the same-day question
  // that follows the confirmation of 15/03/98.
  struct Case {
    const char* typed;
  } cases[] = {{""}, {"15"}, {"160398"}, {"150398S"}};
  for (auto c : cases) {
    SCOPED_TRACE(c.typed);
    test::TestRun local;
    Prepare(local);
    local.console.Type(c.typed).Key(FakeConsole::kEsc);
    try {
      EnterNextDate(local.run);
      // ESC leaves by throwing HandOff, so a normal return is a failure.
      ADD_FAILURE() << "returned after ESC";
    } catch (const HandOff& h) {
      EXPECT_EQ(h.program, "ZEDAZO");
    }
    // substr counts from 0, so 8 is column 9, where the status line begins.
    EXPECT_EQ(local.Row(23).substr(8, 10), "Aguarde...");
  }
}

}  // namespace
}  // namespace fm
