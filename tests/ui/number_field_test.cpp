/*
 * Checks the editing of a short numeric field that opens showing a default: which keys it takes,
 * what it leaves in TypedText and FieldText, and how its cells are coloured. A table covers the
 * key sequences, each in a TestRun of its own; the fixture tests cover the cursor, ESC and a
 * default longer than the field. Keys are queued before EnterNumber runs, and the screen during
 * the edit is read afterwards from the console's snapshots.
 */
#include "ui/number_field.h"

#include <gtest/gtest.h>

#include "fixtures/test_run.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace fm {
namespace {

const Sound kErrorLow{70, 3}, kErrorHigh{37, 5};
constexpr int kRow = 23, kColumn = 63;
constexpr int kFore = 15, kBack = 1, kField = 3;

// The three colours must differ from one another, or Shades could not tell a default cell from a
// typed one.
void UseColours(fm::Run& run) {
  run.params.ForeColor = kFore;
  run.params.BackColor = kBack;
  run.params.FieldColor = kField;
}

class NumberFieldTest : public ::testing::Test {
 protected:
  NumberFieldTest() {
    UseColours(run);
    run.screen.FrameTitle = " ENCERRAR MOVIMENTO ";
    DrawFrame(run);
  }
  // The count field of the rotating inventory: default "50", three positions.
  NumberField Enter() {
    // The column comes before the row here, the reverse of At and RowText, which take the row
    // first.
    NumberField field{"50", 3, kColumn, kRow, ""};
    EnterNumber(run, field);
    return field;
  }
  int ErrorTones() const {
    return static_cast<int>(
        std::count(t.console.sounds.begin(), t.console.sounds.end(), kErrorLow));
  }
  test::TestRun t;
  fm::Run& run = t.run;
};

// The three cells of the field: characters and whether each shows in the
// field colours (the default) or the normal ones (typed).
std::string Cells(const TextScreen& s) {
  return s.RowText(kRow, kColumn, kColumn + 2);
}
// Gives one letter per cell. A colour pair that is neither of the two expected ones becomes a
// question mark, which matches no row of the table and so fails the comparison.
std::string Shades(const TextScreen& s) {
  std::string out;
  for (int c = kColumn; c < kColumn + 3; ++c) {
    const Cell& cell = s.At(kRow, c);
    out += cell.fg == kBack && cell.bg == kField  ? 'f'
           : cell.fg == kFore && cell.bg == kBack ? 'n'
                                                  : '?';
  }
  return out;
}

TEST(NumberField, KeysGiveTypedTextAndResult) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    // A Right arrow counts as typing the default character under the cursor: two of them over "50
    // " give "50", and a third finds only the blank and is refused.
    const char* typed;
    // With nothing typed the result is the default padded to the field width, "50 ". Once
    // something is typed it is the typed text alone: after a 7 the screen still shows "70 ", but
    // the result is "7".
    const char* result;
    // One for each refused key: among the refused keys case, both spaces, A, x and Up make five,
    // while the 4 is taken.
    int errorTones;
    const char* cells;   // the field when Enter was read
    const char* shades;  // f: field colours, n: normal colours
  } cases[] = {
      {"Enter at once", {"\r"}, "", "50 ", 0, "50 ", "fff"},
      {"a seven", {"7", "\r"}, "7", "7", 0, "70 ", "nff"},
      {"two Right arrows",
       {FakeConsole::kRight, FakeConsole::kRight, "\r"},
       "50",
       "50",
       0,
       "50 ",
       "nnf"},
      {"Right over the blank",
       {FakeConsole::kRight, FakeConsole::kRight, FakeConsole::kRight, "\r"},
       "50",
       "50",
       1,
       "50 ",
       "nnf"},
      {"a fourth digit", {"1", "2", "3", "4", "\r"}, "123", "123", 1, "123", "nnn"},
      {"Backspace first", {"\b", "\r"}, "", "50 ", 1, "50 ", "fff"},
      {"Backspace after two digits", {"1", "2", "\b", "\r"}, "1", "1", 0, "10 ", "nff"},
      {"Left after two digits",
       {"1", "2", FakeConsole::kLeft, "9", "\r"},
       "19",
       "19",
       0,
       "19 ",
       "nnf"},
      {"refused keys",
       {" ", "A", "4", " ", "x", FakeConsole::kUp, "\r"},
       "4",
       "4",
       5,
       "40 ",
       "nff"},
  };
  for (const auto& c : cases) {
    // A new run for each case keeps the sounds and snapshots of earlier cases out of the counts.
    test::TestRun local;
    UseColours(local.run);
    for (const auto& k : c.keys) local.console.Key(k);
    NumberField field{"50", 3, kColumn, kRow, ""};
    EnterNumber(local.run, field);
    EXPECT_EQ(field.TypedText, c.typed) << c.what;
    EXPECT_EQ(field.FieldText, c.result) << c.what;
    EXPECT_EQ(local.run.keys.LastKey, kEnterKey) << c.what;
    EXPECT_EQ(std::count(local.console.sounds.begin(), local.console.sounds.end(), kErrorLow),
              c.errorTones)
        << c.what;
    EXPECT_EQ(std::count(local.console.sounds.begin(), local.console.sounds.end(), kErrorHigh),
              c.errorTones)
        << c.what;
    const TextScreen& atEnter = local.console.snapshots.back();
    EXPECT_EQ(Cells(atEnter), c.cells) << c.what;
    EXPECT_EQ(Shades(atEnter), c.shades) << c.what;
    // Enter is the last key of every case, so an empty queue shows that the edit did not end
    // before it.
    EXPECT_EQ(local.console.KeysLeft(), 0u) << c.what;
  }
}

TEST_F(NumberFieldTest, FieldStartsWithTheDefaultAndTheCursorOnItsFirstPosition) {
  t.console.Type("7").Key(FakeConsole::kEnter);
  Enter();
  const TextScreen& first = t.console.snapshots.front();
  EXPECT_EQ(Cells(first), "50 ");
  EXPECT_EQ(Shades(first), "fff");
  EXPECT_EQ(first.CursorRow(), kRow);
  EXPECT_EQ(first.CursorColumn(), kColumn);
  EXPECT_TRUE(first.CursorVisible());
  EXPECT_EQ(first.CursorStart(), 6);
  EXPECT_EQ(first.CursorEnd(), 7);
  // After a digit the cursor waits on the next position.
  EXPECT_EQ(t.console.snapshots.back().CursorColumn(), kColumn + 1);
  // The normal colours must be back after the edit, or later output would appear in the field
  // colours.
  EXPECT_EQ(t.console.Screen().Foreground(), kFore);
  EXPECT_EQ(t.console.Screen().Background(), kBack);
}

TEST_F(NumberFieldTest, BackspaceLeavesTheCursorOnTheRestoredColumn) {
  t.console.Type("12").Key(FakeConsole::kBackspace).Key(FakeConsole::kEnter);
  Enter();
  const TextScreen& atEnter = t.console.snapshots.back();
  // Two digits move the cursor to kColumn + 2; Backspace brings it back one, onto the cell where
  // the default's 0 shows again.
  EXPECT_EQ(atEnter.CursorColumn(), kColumn + 1);
  EXPECT_TRUE(atEnter.CursorVisible());
}

TEST_F(NumberFieldTest, EscEndsTheEditWithThePaddedDefault) {
  t.console.Type("9").Key(FakeConsole::kEsc);
  NumberField field = Enter();
  EXPECT_EQ(run.keys.LastKey, kEscKey);
  // The typed 9 is dropped, so the result is the same as for Enter at once.
  EXPECT_EQ(field.FieldText, "50 ");
  EXPECT_EQ(ErrorTones(), 0);
}

TEST_F(NumberFieldTest, LongDefaultIsCutToTheFieldWidth) {
  t.console.Key(FakeConsole::kEnter);
  NumberField field{"12345", 3, kColumn, kRow, ""};
  EnterNumber(run, field);
  EXPECT_EQ(field.FieldText, "123");
  // Reads one column more than the field is wide: the blank there shows that the default's 4 was
  // not written past the field.
  EXPECT_EQ(t.console.Screen().RowText(kRow, kColumn, kColumn + 3), "123 ");
}

}  // namespace
}  // namespace fm
