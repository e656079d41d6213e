/*
 * Checks the paged list of C.I. cells and how it ties in with the daily report. Records written as
 * movement files, or cells added directly with AddCiCell, collect in run.ci; the 162nd cell prints
 * the page by itself, and PrintCiPage prints a partly filled one. PrintCiList also adds the
 * records to StatTotals, so it has to run before PrintDailyReport, which prints those totals and
 * goes on with the page numbers. The last test repeats such a printout with a failing printer and
 * compares it byte for byte with an undisturbed one.
 */
#include "reports/document_list.h"

#include <gtest/gtest.h>

#include "fixtures/printout.h"
#include "fixtures/report_fixtures.h"
#include "fixtures/test_run.h"
#include "reports/daily_report.h"
#include "ui/screen.h"

namespace fm {
namespace {

const std::string kHeading =
    "  C.I.        Valor A/D(%)|   C.I.        Valor A/D(%)|   C.I.      Valor A/D(%)";
const std::string kBars = std::string(26, ' ') + "|" + std::string(27, ' ') + "|";
// A label is 23 characters wide: it is printed, backspaced over and printed again, which makes it
// bold on paper.
const std::string kBackspaces(23, '\b');

class DocumentListTest : public ::testing::Test {
 protected:
  DocumentListTest() { test::PrepareReports(run); }

  void WriteMovements(const std::string& name, const std::vector<MovementRecord>& records) {
    t.WriteFile(name, test::MovementFileBytes(records));
  }
  std::vector<std::string> Lines() const { return test::PrintedLines(t.printer.bytes); }
  // Cells 1..count as movements numbered by their cell, worth ten times it.
  void AddNumberedCells(int count) {
    // Numbers start at 1 because 0 prints an empty cell and a negative number prints a group
    // label.
    for (int k = 1; k <= count; ++k) AddCiCell(run, k, 10 * k, 0);
  }

  test::TestRun t;
  fm::Run& run = t.run;
};

TEST_F(DocumentListTest, GroupsUnderBoldLabelsWithListValueAndShare) {
  // The stored amount is net, and the list shows it before the adjustment: 95 - (-5) = 100 with -5
  // / 100 = -5 %, and 210 - 10 = 200 with 10 / 200 = 5 %. The totals keep the net figures, 95 +
  // 210 = 305, and the adjustments, -5 + 10 = 5.
  WriteMovements("FMVVISTA.AMV", {{101, 95, -5}, {102, 210, 10}});
  t.WriteFile("FMENTRAD.AMV", test::EntryFileBytes({{7, 250, 'D'}}));
  PrintCiList(run);

  auto lines = Lines();
  ASSERT_EQ(lines.size(), 63u);
  EXPECT_EQ(lines[1].substr(37, 17), "RELACAO DE C.I.'s");
  EXPECT_EQ(lines[1].substr(60), "15/03/98   Pag. 1 ");
  EXPECT_EQ(lines[3], kHeading);
  EXPECT_EQ(lines[4], kBars);
  EXPECT_EQ(lines[5], " " + run.ClassLabel[1] + kBackspaces + run.ClassLabel[1]);
  EXPECT_EQ(test::Visible(lines[5]), "     VENDAS A VISTA     ");
  EXPECT_EQ(lines[6], "    101        100    -5");  // Amount 95 with a discount of 5
  EXPECT_EQ(lines[7], "    102        200     5");
  EXPECT_EQ(test::Visible(lines[8]), "        ENTRADAS        ");
  EXPECT_EQ(lines[9], "      7        250     0");
  for (int line = 10; line <= 58; ++line) EXPECT_EQ(lines[line], "") << "row " << line - 4;
  EXPECT_EQ(lines[59], "");
  EXPECT_EQ(lines[60], std::string(80, '-'));
  EXPECT_EQ(lines[62], "\f");

  // Printing a page sets the cell count back, or the next page would start with old cells.
  EXPECT_EQ(run.ci.CiCount, 0);
  EXPECT_EQ(run.stats.StatTotals[1][1], 305);
  EXPECT_EQ(run.stats.StatTotals[2][1], 5);
  EXPECT_EQ(run.stats.StatTotals[11][1], 250);
}

TEST_F(DocumentListTest, ThreeColumnsOfFiftyFourRows) {
  // Cells run down the columns: 1 to 54 on the left, 55 to 108 in the middle, 109 to 162 on the
  // right. Row k thus holds cells k, k + 54 and k + 108.
  AddNumberedCells(54);
  AddCiCell(run, -4, 0, 0);  // cell 55: a group opens at the top of the middle column
  for (int k = 56; k <= 162; ++k) AddCiCell(run, k, 10 * k, 0);

  auto lines = Lines();
  ASSERT_EQ(lines.size(), 63u) << "the 162nd cell prints the page by itself";
  EXPECT_EQ(run.ci.CiCount, 0);
  std::string row1 = test::Visible(lines[5]);
  EXPECT_EQ(row1,
            "      1         10     0  |    RECEBIMENTOS-AVULSOS   |     109       1090     0");
  // Compared raw, as Visible drops the overstrike: 5 characters of separator, then label,
  // backspaces and label at 23 each.
  EXPECT_EQ(lines[5].substr(24, 5 + 23 * 2 + 23),
            "  |  " + run.ClassLabel[4] + kBackspaces + run.ClassLabel[4]);
  // Row 1 is left out because its label's backspaces shift the offsets.
  for (int k = 2; k <= 54; ++k) {
    const std::string& row = lines[4 + k];
    ASSERT_EQ(row.size(), 80u) << "row " << k;
    EXPECT_EQ(row[26], '|') << "row " << k;
    EXPECT_EQ(row[54], '|') << "row " << k;
    EXPECT_EQ(row.substr(1, 6), std::string(6 - std::to_string(k).size(), ' ') + std::to_string(k));
    EXPECT_EQ(row.substr(29, 6),
              std::string(6 - std::to_string(k + 54).size(), ' ') + std::to_string(k + 54));
    EXPECT_EQ(row.substr(57, 6), "   " + std::to_string(k + 108));
  }
}

TEST_F(DocumentListTest, ExactlyOneFullPageOrOneCellOver) {
  struct Case {
    int records;  // of FMVVISTA.AMV, after its header cell
    int pages;
  } cases[] = {{161, 1}, {162, 2}};
  // The group label takes a cell: 161 records fill 162 cells and must not bring up a second, empty
  // page, while 162 records leave one cell over for the top of page 2.
  for (const auto& c : cases) {
    test::TestRun fresh;
    test::PrepareReports(fresh.run);
    std::vector<MovementRecord> records;
    for (int r = 1; r <= c.records; ++r) records.push_back({static_cast<float>(r), 10.0 * r, 0});
    fresh.WriteFile("FMVVISTA.AMV", test::MovementFileBytes(records));
    PrintCiList(fresh.run);

    const std::string& bytes = fresh.printer.bytes;
    EXPECT_EQ(test::CountOf(bytes, "\f"), c.pages) << c.records;
    EXPECT_EQ(test::CountOf(bytes, "\r\n"), 62 * c.pages) << c.records;
    EXPECT_EQ(test::CountOf(bytes, "\b"), 23) << "one label only, on the first page";
    EXPECT_EQ(fresh.run.page.PageNumber, c.pages);
    if (c.pages == 2) {
      auto lines = test::PrintedLines(bytes.substr(bytes.find('\f') + 1));
      ASSERT_EQ(lines.size(), 63u);
      EXPECT_EQ(lines[1].substr(60), "15/03/98   Pag. 2 ");
      // The group goes on without a new label.
      EXPECT_EQ(lines[5], "    162       1620     0");
      for (int row = 2; row <= 54; ++row) EXPECT_EQ(lines[4 + row], "") << "row " << row;
    }
  }
}

TEST_F(DocumentListTest, ListValueOfZeroOverflowsThePercentageAndShiftsTheRow) {
  // The list value is 5 - 5 = 0, and the share comes out as 5000000 instead of failing on the
  // division. With its % mark it takes 8 characters where the field has 6, which pushes the bar
  // from index 26 to 28.
  WriteMovements("FMAVP.AMV", {{7, 5, 5}});  // Amount equal to its Adjustment
  MovementPass(run, [&](double number, double value, double adjustment) {
    AddCiCell(run, number, value, adjustment);
  });
  // The label and the record already take cells 1 and 2.
  for (int k = 3; k <= 56; ++k) AddCiCell(run, k, 10 * k, 0);  // up to the middle of row 2
  PrintCiPage(run);

  auto lines = Lines();
  EXPECT_EQ(lines[6], "      7          0%5000000  |      56        560     0");
  EXPECT_EQ(lines[6].find('|'), 28u) << "two columns right of its place";
  EXPECT_EQ(run.stats.StatTotals[3][1], 5);
}

TEST_F(DocumentListTest, CellNumberedZeroPrintsNothingNotEvenItsLeadIn) {
  AddCiCell(run, 0, 100, 0);
  for (int k = 2; k <= 54; ++k) AddCiCell(run, k, 10 * k, 0);
  AddCiCell(run, 55, 550, 11);
  PrintCiPage(run);
  // The row begins with the separator: the empty cell sends no blanks in its place, so the later
  // columns slide 24 to the left. The share is 11 / 550 = 2 %.
  EXPECT_EQ(Lines()[5], "  |      55        550     2");
}

TEST_F(DocumentListTest, AmountsWithDecimalsFollowTheParameterMask) {
  run.params.AmountMask = "########.##";
  AddCiCell(run, 5, 12.5, -1.25);
  PrintCiPage(run);
  EXPECT_EQ(Lines()[5], "      5      12.50   -10");
}

// A discount of 0.3 % is a discount: its share rounds to 0 and keeps the
// sign, where a surcharge of 0.3 % reads 0.
TEST_F(DocumentListTest, ADiscountBelowHalfAPercentKeepsItsSign) {
  AddCiCell(run, 5, 1000, -3);
  AddCiCell(run, 6, 1000, 3);
  PrintCiPage(run);
  EXPECT_EQ(Lines()[5], "      5       1000    -0");
  EXPECT_EQ(Lines()[6], "      6       1000     0");
}

TEST_F(DocumentListTest, NoMovementPrintsNoPage) {
  PrintCiList(run);
  EXPECT_EQ(t.printer.bytes, "");
  EXPECT_EQ(run.page.PageNumber, 0);
  EXPECT_EQ(t.Row(23).substr(8, 13), "Imprimindo...");
}

TEST_F(DocumentListTest, WorksWithoutAReservedBuffer) {
  // Adding cells has to make room by itself when nothing was reserved.
  run.ci.CiBuffer.clear();
  WriteMovements("FMTRANS.AMV", {{3, 40, 0}});
  PrintCiList(run);
  EXPECT_EQ(test::Visible(Lines()[5]), " " + run.ClassLabel[7]);
  EXPECT_EQ(Lines()[6], "      3         40     0");
}

TEST_F(DocumentListTest, DailyReportContinuesThePageNumbers) {
  WriteMovements("FMVVISTA.AMV", {{101, 950, -50}});
  PrintCiList(run);
  // What follows this offset belongs to the report, whose figures come from the list's pass: 950 -
  // (-50) = 1000 as the subtotal.
  std::size_t listEnd = t.printer.bytes.size();
  PrintDailyReport(run);
  auto lines = test::PrintedLines(t.printer.bytes.substr(listEnd));
  ASSERT_EQ(lines.size(), 63u);
  EXPECT_EQ(lines[1].substr(35, 20), "MOV. DIARIO / TOTAIS");
  EXPECT_EQ(lines[1].substr(60), "15/03/98   Pag. 2 ");
  EXPECT_EQ(lines[7].substr(18, 11), "      1.000");
  EXPECT_EQ(lines[8].substr(18, 19), "        -50  -5.0 %");
  EXPECT_EQ(lines[10].substr(18, 11), "        950");
}

// The whole printout of a busy day, for the printer failure test.
struct BusyDay {
  // 3 labels, 150 sales, 40 receipts and 2 entries make 195 cells, 33 more than a page holds, so
  // the list takes two pages and the report is the third.
  BusyDay() {
    test::PrepareReports(t.run);
    std::vector<MovementRecord> sales, receipts;
    for (int r = 1; r <= 150; ++r) sales.push_back({static_cast<float>(r), 10.0 * r, -r / 10.0});
    for (int r = 1; r <= 40; ++r) receipts.push_back({static_cast<float>(500 + r), 7.0 * r, 0});
    t.WriteFile("FMVVISTA.AMV", test::MovementFileBytes(sales));
    t.WriteFile("FMRECCON.AMV", test::MovementFileBytes(receipts));
    t.WriteFile("FMENTRAD.AMV", test::EntryFileBytes({{9, 300, 'T'}, {10, 120, 'x'}}));
  }
  void Print() {
    // Set first, so the test can see this text come back after the failure message.
    SetStatus(t.run, "Imprimindo...");
    PrintCiList(t.run);
    PrintDailyReport(t.run);
  }
  test::TestRun t;
};

TEST(DocumentListPrinterTest, PrinterOutOfPaperMidPageLosesAndDoublesNothing) {
  BusyDay clean;
  clean.Print();
  const int writes = clean.t.printer.writes;
  EXPECT_EQ(test::CountOf(clean.t.printer.bytes, "\f"), 3);

  // In the middle of the first list page, of the second, and of the report.
  for (int failing : {writes / 6, writes / 2, writes - 100}) {
    BusyDay day;
    day.t.printer.FailWrite(failing, 27);
    day.t.console.Type("abc");  // typed while printing: dropped, not an answer
    // Answers the message, after which the failed write alone is sent again; repeating an earlier
    // one would change the bytes compared below.
    day.t.console.Wait(1).Type("x");
    day.Print();
    EXPECT_EQ(day.t.printer.bytes, clean.t.printer.bytes) << "failing write " << failing;
    EXPECT_EQ(day.t.printer.failures, 1);
    EXPECT_EQ(day.t.console.KeysLeft(), 0u);
    ASSERT_FALSE(day.t.console.snapshots.empty());
    EXPECT_EQ(day.t.console.snapshots.back().RowText(23, 9, 67),
              "Impressora desligada ou sem papel. Verifique. Tecle algo...");
    EXPECT_EQ(day.t.Row(23).substr(8, 13), "Imprimindo...");
  }
}

}  // namespace
}  // namespace fm
