/*
 * Checks the printing primitives against the bytes they send and against run.head.PrintColumn, the
 * column, counted from 1, where the next character lands and from which MoveToColumn chooses
 * between padding and a new line.
 */
#include "reports/printer_output.h"

#include <gtest/gtest.h>

#include "fixtures/test_run.h"

namespace fm {
namespace {

TEST(PrinterOutputTest, MovingToAColumnPadsOrEndsTheLineFirst) {
  struct Case {
    int printed;  // characters already on the line
    int column;
    std::string bytes;  // what the move sends
    int position;       // print position afterwards
  } cases[] = {
      {0, 19, std::string(18, ' '), 19},
      {18, 19, "", 19},                             // already there
      {24, 19, "\r\n" + std::string(18, ' '), 19},  // past it
      {24, 1, "\r\n", 1},
      {0, 1, "", 1},
  };
  for (const auto& c : cases) {
    test::TestRun t;
    PrintText(t.run, std::string(c.printed, 'x'));
    t.printer.bytes.clear();
    MoveToColumn(t.run, c.column);
    EXPECT_EQ(t.printer.bytes, c.bytes) << c.printed << " then column " << c.column;
    EXPECT_EQ(t.run.head.PrintColumn, c.position) << c.printed << " then column " << c.column;
  }
}

TEST(PrinterOutputTest, TextSkipsLineEndsAndFormFeedsKeepThePosition) {
  test::TestRun t;
  PrintText(t.run, "abc");
  SkipColumns(t.run, 3);
  EXPECT_EQ(t.run.head.PrintColumn, 7);
  LineEnd(t.run);
  EXPECT_EQ(t.run.head.PrintColumn, 1);
  SkipColumns(t.run, 2);
  PrintText(t.run, "d");
  // The position is 4 after two blanks and the d, so this ends the line and sends one blank.
  MoveToColumn(t.run, 2);
  FormFeed(t.run);
  EXPECT_EQ(t.printer.bytes, "abc   \r\n  d\r\n \f");
}

TEST(PrinterOutputTest, AFailedWriteIsSentAgainWithoutMovingThePositionTwice) {
  test::TestRun t;
  PrintText(t.run, "ab");
  // The next write fails once. Counted once, cde moves the position from 3 to 6 and one blank
  // reaches 7; counted twice it would be 9, and the move would start a new line.
  t.printer.FailWrite(t.printer.writes + 1, 25);
  t.console.Wait(1).Type("x");
  PrintText(t.run, "cde");
  MoveToColumn(t.run, 7);
  EXPECT_EQ(t.printer.bytes, "abcde ");
  EXPECT_EQ(t.run.head.PrintColumn, 7);
}

}  // namespace
}  // namespace fm
