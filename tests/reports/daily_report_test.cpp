/*
 * Checks the printed daily report by line and column. The fixture puts totals in
 * run.stats.StatTotals[item][period], where period 1 is the day, 2 the month and 3 the year.
 * PrintDailyReport adds the day to the other two and prints, and the captured printer bytes are
 * split into lines that the tests address by index. Totals must be set before Print, and what
 * StatTotals holds afterwards already includes the day.
 */
#include "reports/daily_report.h"

#include <gtest/gtest.h>

#include "files/stat_file.h"
#include "fixtures/printout.h"
#include "fixtures/report_fixtures.h"
#include "fixtures/test_run.h"
#include "hand_off.h"

namespace fm {
namespace {

// Visible text right-aligned in an amount cell.
std::string Cell(const std::string& visible) {
  // Takes at most 11 characters: the subtraction is unsigned, so a longer text would wrap to a
  // huge count and make the string constructor throw.
  return std::string(11 - visible.size(), ' ') + visible;
}

// Columns count from 1, so the result holds column - 1 characters and whatever is appended next
// starts at that column: PadTo(x, 19) gives 18 characters. A longer text is cut, not moved to a
// new line.
std::string PadTo(std::string text, int column) {
  text.resize(column - 1, ' ');
  return text;
}

class DailyReportTest : public ::testing::Test {
 protected:
  DailyReportTest() { test::PrepareReports(run); }

  void SetDay(int item, double day) { run.stats.StatTotals[item][1] = day; }
  std::vector<std::string> Print() {
    PrintDailyReport(run);
    return test::PrintedLines(t.printer.bytes);
  }

  test::TestRun t;
  fm::Run& run = t.run;
};

// Day values chosen so that every line and share of the page is told apart.
// The month was at the day's figures before and the year at 999 times them,
// so the month shows twice the day and the year, in thousands, the day.
TEST_F(DailyReportTest, EveryRowHoldsItsItemsAtThePeriodColumns) {
  // Index 0 is a filler so that the indexes match items 1 to 14. A subtotal is total minus
  // adjustment, 950 - (-50) = 1000 for items 1 and 2. The sales add up to 950 + 300 + 1900 = 3150,
  // which gives the shares 30.2, 9.5 and 60.3. Item 13 prints above item 12.
  const double day[15] = {0, 950, -50, 300, 1900, -100, 400, -20, 700, 10, 55, 600, 100, 300, 77};
  for (int item = 1; item <= 14; ++item) {
    run.stats.StatTotals[item][1] = day[item];
    run.stats.StatTotals[item][2] = day[item];
    run.stats.StatTotals[item][3] = 999 * day[item];
  }
  auto lines = Print();
  // 62 lines closed by a line end, then the form feed as the 63rd.
  ASSERT_EQ(lines.size(), 63u);
  EXPECT_EQ(lines[62], "\f");
  EXPECT_EQ(lines[1].substr(35, 20), "MOV. DIARIO / TOTAIS");

  struct Row {
    int line;
    std::string caption, day, month, share;  // share "" for none
  } rows[] = {
      {7, "     Subtotal", "1.000", "2.000", ""},
      {8, "Desc./Acresc.", "-50", "-100", " -5.0"},
      {10, "        Total", "950", "1.900", " 30.2"},
      {13, "V.PRAZO / AVULSOS", "300", "600", "  9.5"},
      {17, "     Subtotal", "2.000", "4.000", ""},
      {18, "Desc./Acresc.", "-100", "-200", " -5.0"},
      {20, "        Total", "1.900", "3.800", " 60.3"},
      {24, "        Total", "3.150", "6.300", ""},
      {29, "     Subtotal", "420", "840", ""},
      {30, "Desc./Acresc.", "-20", "-40", " -4.8"},
      {32, "        Total", "400", "800", " 36.4"},
      {36, "     Subtotal", "690", "1.380", ""},
      {37, "Desc./Acresc.", "10", "20", "  1.4"},
      {39, "        Total", "700", "1.400", " 63.6"},
      {43, "        Total", "1.100", "2.200", ""},
      {47, "MOVIMENTO INTERNO", "55", "110", ""},
      {48, "SAIDAS TRANSFER.", "77", "154", ""},
      {53, "Distribuidora", "600", "1.200", " 60.0"},
      {54, "Transferencia", "300", "600", " 30.0"},
      {55, "       Outras", "100", "200", " 10.0"},
      {57, "        Total", "1.000", "2.000", ""},
  };
  for (const auto& r : rows) {
    // A share text is 5 wide, so the tail takes 8 characters and a cell with its tail 19; two
    // blanks bring the next period to its column, 21 further on. Rows without a share let the
    // padding fill the gap.
    std::string tail = r.share.empty() ? "" : " " + r.share + " %";
    std::string expected = PadTo(r.caption, 19) + Cell(r.day) + tail;
    expected = PadTo(expected, 40) + Cell(r.month) + tail;
    expected = PadTo(expected, 61) + Cell(r.day) + tail;
    EXPECT_EQ(lines[r.line], expected) << "line " << r.line << " " << r.caption;
  }

  const std::string hyphens(11, '-');
  const std::string rule = std::string(18, ' ') + hyphens + std::string(10, ' ') + hyphens +
                           std::string(10, ' ') + hyphens;
  const std::string doubleRule = "    " + std::string(72, '=');
  struct Plain {
    int line;
    std::string text;
  } plain[] = {
      {0, std::string(80, '-')},
      {2, std::string(80, '-')},
      {3, ""},
      {4, "                       no dia               no mes               no ano"},
      {5, std::string(66, ' ') + "(mil)"},
      {6, "VENDAS A VISTA"},
      {9, rule},
      {11, ""},
      {12, ""},
      {14, ""},
      {15, ""},
      {16, "V.PRAZO/CONVENIOS"},
      {19, rule},
      {21, ""},
      {22, ""},
      {23, "VENDAS"},
      {25, ""},
      {26, doubleRule},
      {27, ""},
      {28, "RECEB. / AVULSOS"},
      {31, rule},
      {33, ""},
      {34, ""},
      {35, "RECEB. / CONVENIOS"},
      {38, rule},
      {40, ""},
      {41, ""},
      {42, "RECEBIMENTOS"},
      {44, ""},
      {45, doubleRule},
      {46, ""},
      {49, ""},
      {50, doubleRule},
      {51, ""},
      {52, "ENTRADAS"},
      {56, rule},
      {58, ""},
      {59, ""},
      {60, std::string(80, '-')},
      {61, std::string(35, ' ') + "tecnovale"},
  };
  for (const auto& p : plain) EXPECT_EQ(lines[p.line], p.text) << "line " << p.line;

  // The month and year columns now include the day, for the maintenance.
  EXPECT_EQ(run.stats.StatTotals[1][2], 1900);
  EXPECT_EQ(run.stats.StatTotals[1][3], 1000 * 950);
  EXPECT_EQ(run.stats.StatTotals[1][1], 950);
}

TEST_F(DailyReportTest, CashSaleWithADiscount) {
  SetDay(1, 950);
  SetDay(2, -50);
  auto lines = Print();
  EXPECT_EQ(lines[7].substr(18, 11), "      1.000");
  // The year's -0.05 thousands print as 0; its share uses the unscaled totals.
  EXPECT_EQ(lines[8].substr(18),
            Cell("-50") + "  -5.0 %  " + Cell("-50") + "  -5.0 %  " + Cell("0") + "  -5.0 %");
  EXPECT_EQ(lines[10].substr(18, 11), "        950");
  EXPECT_EQ(lines[10].substr(18, 19), "        950 100.0 %");  // the only sale
}

TEST_F(DailyReportTest, ADayWithoutMovementShowsZerosAndZeroShares) {
  // Only the month is filled: the day's shares have a zero total under them and must print 0.0
  // instead of failing, whatever the month holds.
  for (int item = 1; item <= 14; ++item) run.stats.StatTotals[item][2] = 1000 * item;
  auto lines = Print();
  ASSERT_EQ(lines.size(), 63u);
  // These rows carry a share; the slice of 21 covers the 11-wide day cell, its 8-wide tail and the
  // two blanks before the month.
  for (int line : {8, 10, 13, 18, 20, 30, 32, 37, 39, 53, 54, 55})
    EXPECT_EQ(lines[line].substr(18, 21), Cell("0") + "   0.0 %  ") << "line " << line;
  for (int line : {7, 17, 24, 29, 36, 43, 47, 48, 57})
    EXPECT_EQ(lines[line].substr(18, 21), Cell("0") + std::string(10, ' ')) << "line " << line;
}

TEST_F(DailyReportTest, YearColumnIsInThousandsRoundedHalfToEven) {
  struct Case {
    double year;
    std::string cell;
  } cases[] = {{500, "          0"},
               {1500, "          2"},
               {2500, "          2"},
               {3500, "          4"},
               {1234567, "      1.235"}};
  for (const auto& c : cases) {
    test::TestRun fresh;
    test::PrepareReports(fresh.run);
    // Item 10 has a line of its own without a share, so the slice from column 61 is the bare year
    // cell. 2500 / 1000 = 2.5 goes to 2, and 3.5 goes to 4.
    fresh.run.stats.StatTotals[10][3] = c.year;
    PrintDailyReport(fresh.run);
    auto lines = test::PrintedLines(fresh.printer.bytes);
    EXPECT_EQ(lines[47].substr(60), c.cell) << c.year;
  }
}

TEST_F(DailyReportTest, AnOverflowingShareWidensItsCellAndPushesTheNextToANewLine) {
  // The subtotal is 100500 - 100000 = 500. The share text grows from 5 characters to the 8 of
  // %19999.6, so the day part fills 40 columns and the print position is 41, past the month's
  // column 40. The move to that column then starts a new line, and the same happens before the
  // year at column 61.
  SetDay(1, 100500);
  SetDay(2, 100000);  // 100000 / 500.01 * 100 = 19999.6 %
  auto lines = Print();
  ASSERT_EQ(lines.size(), 65u);  // two lines more than the usual page
  EXPECT_EQ(lines[8], "Desc./Acresc.     " + Cell("100.000") + " %19999.6 %");
  EXPECT_EQ(lines[9], std::string(39, ' ') + Cell("100.000") + " %19999.6 %");
  EXPECT_EQ(lines[10].substr(0, 60), std::string(60, ' '))
      << "the year cell goes on a new line too";
  EXPECT_EQ(lines[10].substr(60, 11), Cell("100"));
  EXPECT_EQ(lines[11].substr(18, 11), std::string(11, '-'));
}

TEST_F(DailyReportTest, ZeroDivisorEndsTheRunBeforeAnyLineAndStoresNothing) {
  test::Bytes stored(224);
  // A varied pattern, so that a rewrite of the file with other totals would show in the last
  // comparison.
  for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<std::uint8_t>(i * 7);
  t.WriteFile("FMESTAT.ARQ", stored);
  LoadStatistics(run);
  run.stats.StatTotals[1][1] = 950;
  run.params.AmountDivisor = 0;
  t.console.Wait(1).Type("x");
  EXPECT_THROW(PrintDailyReport(run), HandOff);
  EXPECT_EQ(t.Row(22).substr(6, 9), "Erro  11 ");
  EXPECT_EQ(t.printer.bytes, "");
  EXPECT_EQ(t.ReadFile("FMESTAT.ARQ"), stored);
}

}  // namespace
}  // namespace fm
