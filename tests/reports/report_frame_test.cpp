/*
 * Checks the parts that the reports share: amount texts, page header, page footer and the rule
 * under the three period columns. FormatAmount scales by run.params.AmountDivisor, and for period
 * 3 by a further 1000, then rounds and right-aligns in 11 columns. The header takes its title from
 * run.page and counts PageNumber up, while footer and rule depend on the print position left by
 * the text before them.
 */
#include "reports/report_frame.h"

#include <gtest/gtest.h>

#include "fixtures/printout.h"
#include "fixtures/report_fixtures.h"
#include "fixtures/test_run.h"
#include "hand_off.h"
#include "reports/printer_output.h"

namespace fm {
namespace {

class ReportFrameTest : public ::testing::Test {
 protected:
  ReportFrameTest() { test::PrepareReports(run); }
  test::TestRun t;
  fm::Run& run = t.run;
};

TEST_F(ReportFrameTest, AmountTexts) {
  // 1234567 in period 3 is 1234.567 and rounds to 1.235; 5 with divisor 2 is 2.5 and goes to the
  // even 2. 1234567890 needs 12 columns with its two dots and is printed whole, neither cut nor
  // marked.
  struct Case {
    double value;
    int period;
    int divisor;
    std::string text;
  } cases[] = {
      {0.4, 1, 1, "          0"},
      {-0.4, 1, 1, "          0"},
      {1234567, 1, 1, "  1.234.567"},
      {1234567, 2, 1, "  1.234.567"},
      {1234567, 3, 1, "      1.235"},  // the year in thousands
      {-1500, 2, 1, "     -1.500"},
      {999, 1, 1, "        999"},
      {1000, 1, 1, "      1.000"},
      {-999, 1, 1, "       -999"},
      {2.5, 1, 1, "          2"},  // halves to the even neighbour
      {3.5, 1, 1, "          4"},
      {-2.5, 1, 1, "         -2"},
      {-3.5, 2, 1, "         -4"},
      {2.5000001, 1, 1, "          3"},
      {500, 3, 1, "          0"},
      {1500, 3, 1, "          2"},
      {2500, 3, 1, "          2"},
      {1234567, 1, 1000, "      1.235"},
      {5, 1, 2, "          2"},
      {1500, 1, -1, "     -1.500"},
      {999999999, 1, 1, "999.999.999"},
      {-99999999, 1, 1, "-99.999.999"},
      // Two separators at most: wider texts overflow the 11 columns.
      {1234567890, 1, 1, "1234.567.890"},
      {-123456789, 1, 1, "-123.456.789"},
      {2147483647, 1, 1, "2147.483.647"},
      {-2147483648.0, 2, 1, "-2147.483.648"},
      {2147483647.0 * 1000, 3, 1, "2147.483.647"},
  };
  for (const auto& c : cases) {
    run.params.AmountDivisor = c.divisor;
    EXPECT_EQ(FormatAmount(run, c.value, c.period), c.text)
        << c.value << " period " << c.period << " divisor " << c.divisor;
  }
}

TEST_F(ReportFrameTest, ZeroDivisorOrAnAmountBeyond32BitsEndsTheRunOnTheFatalPath) {
  // The limit applies after scaling and rounding: 2147483647.5 goes to the even 2147483648, one
  // above the largest 32-bit integer, and 2147483648 * 1000 in period 3 is brought down to the
  // same value. A zero divisor fails even for the amount 0.
  struct Case {
    double value;
    int period;
    int divisor;
    std::string error;
  } cases[] = {
      {100, 1, 0, "Erro  11 "},         {0, 1, 0, "Erro  11 "},
      {2147483647.5, 1, 1, "Erro  6 "},  // rounds to 2147483648
      {-2147483649, 2, 1, "Erro  6 "},  {2147483648.0 * 1000, 3, 1, "Erro  6 "},
      {1e300, 1, 1, "Erro  6 "},
  };
  for (const auto& c : cases) {
    test::TestRun fresh;
    test::PrepareReports(fresh.run);
    fresh.run.params.AmountDivisor = c.divisor;
    fresh.console.Wait(1).Type("x");
    try {
      FormatAmount(fresh.run, c.value, c.period);
      // Without this line a missing HandOff would be noticed only through the screen text.
      ADD_FAILURE() << "no error for " << c.value;
    } catch (const HandOff& h) {
      EXPECT_EQ(h.program, "ZEDAZO") << c.value;
    }
    EXPECT_EQ(fresh.Row(22).substr(6, c.error.size()), c.error)
        << c.value << " divisor " << c.divisor;
  }
}

TEST_F(ReportFrameTest, HeaderCentresEachTitleAndCountsPages) {
  // The start column equals 46 minus half the title's length, rounded down: 17 characters give 46
  // - 8 = 38, and 20 give 46 - 10 = 36.
  struct Case {
    std::string title;
    int column;
  } cases[] = {
      {"RELACAO DE C.I.'s", 38},
      {"MOV. DIARIO / TOTAIS", 36},
      {"INVENTARIO ROTATIVO", 37},
  };
  int page = 0;
  for (const auto& c : cases) {
    t.printer.bytes.clear();
    run.page.ReportTitle = c.title;
    // A leftover value, to see the header put the line count back to 0.
    run.page.PageLine = 9;
    PrintPageHeader(run);
    ++page;
    auto lines = test::PrintedLines(t.printer.bytes);
    ASSERT_EQ(lines.size(), 4u) << c.title;
    EXPECT_EQ(lines[0], std::string(80, '-'));
    EXPECT_EQ(lines[2], std::string(80, '-'));
    EXPECT_EQ(lines[3], "");
    std::string expected = "  FARMACIA SAO JOSE             ";  // the name in 30 columns
    expected += std::string(c.column - 1 - expected.size(), ' ') + c.title;
    expected +=
        std::string(60 - expected.size(), ' ') + "15/03/98   Pag. " + std::to_string(page) + " ";
    EXPECT_EQ(lines[1], expected) << c.title;
    EXPECT_EQ(run.page.PageNumber, page);
    EXPECT_EQ(run.page.PageLine, 0);
  }
}

TEST_F(ReportFrameTest, FooterEndsThePendingLineAndFeedsThePage) {
  PrintText(run, "ultima");
  PrintPageFooter(run);
  EXPECT_EQ(t.printer.bytes, "ultima\r\n" + std::string(80, '-') + "\r\n" + std::string(35, ' ') +
                                 "tecnovale\r\n\f");
  t.printer.bytes.clear();
  PrintPageFooter(run);  // at column 1 it leaves a blank line
  EXPECT_EQ(t.printer.bytes.substr(0, 4), "\r\n--");
}

TEST_F(ReportFrameTest, PeriodRuleEndsALineThatPassedTheDayColumn) {
  std::string rule = std::string(11, '-');
  std::string line =
      std::string(18, ' ') + rule + std::string(10, ' ') + rule + std::string(10, ' ') + rule;
  PrintText(run, "Desc./Acresc.");
  PrintPeriodRule(run);
  // 40 characters reach past column 19, so the rule first ends this line and then prints in full.
  // After the 13-character caption it only had to fill up to column 19, hence the substr(13)
  // below.
  PrintText(run, std::string(40, 'x'));
  PrintPeriodRule(run);
  EXPECT_EQ(t.printer.bytes, "Desc./Acresc." + line.substr(13) + "\r\n" + std::string(40, 'x') +
                                 "\r\n" + line + "\r\n");
}

}  // namespace
}  // namespace fm
