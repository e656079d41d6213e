/*
 * Prints the daily totals page from the statistics held in Run. The day is first rolled into the
 * month and year, then the amount texts are made, and only then do header, body and footer go out
 * in that order. Shares are worked out during printing from the same totals, so these must not
 * change between making the texts and the end of the body.
 */
#include "reports/daily_report.h"

#include <array>
#include <string>

#include "files/stat_file.h"
#include "format/number_mask.h"
#include "reports/printer_output.h"
#include "reports/report_frame.h"
#include "run.h"

namespace fm {

namespace {

constexpr int kSummaryLines = 7;

// One 11-character text per period, index 0 unused.
using PeriodTexts = std::array<std::string, 4>;

// The derived totals of the page, all of them wholes of some share too.
double SummaryValue(const Run& run, int line, int period) {
  // Items count from 1; period 1 is the day, 2 the month and 3 the year.
  auto s = [&](int item) { return run.stats.StatTotals[item][period]; };
  switch (line) {
    case 1:
      // The stored total already includes its signed adjustment, so taking that away gives the
      // subtotal: a total of 90 with an adjustment of -10 gives 100.
      return s(1) - s(2);  // cash sales before adjustments
    case 2:
      return s(4) - s(5);  // agreement term sales before adjustments
    case 3:
      return s(1) + s(3) + s(4);  // all sales
    case 4:
      return s(6) - s(7);  // walk-in receipts before adjustments
    case 5:
      return s(8) - s(9);  // agreement receipts before adjustments
    case 6:
      return s(6) + s(8);  // all receipts
    default:
      return s(11) + s(12) + s(13);  // all entries
  }
}

struct DailyTexts {
  std::array<PeriodTexts, kStatItems + 1> StatText;
  std::array<PeriodTexts, kSummaryLines + 1> SummaryText;
};

// Derived lines are summed from the raw totals and formatted afterwards, not added up from
// formatted texts.
DailyTexts MakeTexts(Run& run) {
  DailyTexts texts;
  for (int item = 1; item <= kStatItems; ++item)
    for (int p = 1; p <= 3; ++p)
      texts.StatText[item][p] = FormatAmount(run, run.stats.StatTotals[item][p], p);
  for (int line = 1; line <= kSummaryLines; ++line)
    for (int p = 1; p <= 3; ++p)
      texts.SummaryText[line][p] = FormatAmount(run, SummaryValue(run, line, p), p);
  return texts;
}

// Holds references only, so the run and the texts must outlive the page object.
class DailyPage {
 public:
  DailyPage(Run& run, const DailyTexts& texts) : run_(run), texts_(texts) {}

  void Caption(const std::string& text) { PrintText(run_, text); }
  // A line end followed by `blank` empty lines.
  void End(int blank = 0) {
    // Runs blank + 1 times: End(2) closes the current line and leaves two empty ones.
    for (int i = 0; i <= blank; ++i) LineEnd(run_);
  }
  void DoubleRule() { PrintText(run_, std::string(4, ' ') + std::string(72, '=')); }

  void Cells(const PeriodTexts& x) {
    for (int p = 1; p <= 3; ++p) {
      // A text that ran past the next period's column would make MoveToColumn start a new line and
      // lengthen the page.
      MoveToColumn(run_, PeriodColumn(p));
      PrintText(run_, x[p]);
    }
  }
  void Stat(int item) { Cells(texts_.StatText[item]); }
  void Summary(int line) { Cells(texts_.SummaryText[line]); }

  // The item's text with its share, in percent, of a summary line; the
  // month and year shares use the unscaled totals.
  void StatWithShare(int item, int wholeLine) {
    for (int p = 1; p <= 3; ++p) {
      // The 0.01 keeps an empty section from dividing zero by zero, so 0 of 0 gives 0. It barely
      // moves other shares: 25 of 100 gives about 24.998.
      double share =
          run_.stats.StatTotals[item][p] / (SummaryValue(run_, wholeLine, p) + 0.01) * 100;
      MoveToColumn(run_, PeriodColumn(p));
      PrintText(run_, texts_.StatText[item][p] + " " + FormatMask(share, "###.#") + " %");
    }
  }

 private:
  Run& run_;
  const DailyTexts& texts_;
};

void PrintBody(Run& run, DailyPage& page) {
  page.End();
  const std::string gap(15, ' ');
  page.Caption(std::string(23, ' ') + "no dia" + gap + "no mes" + gap + "no ano");
  page.End();
  // The year column is in thousands; the month's unit mark is left blank.
  page.Caption(std::string(45, ' ') + "     " + std::string(16, ' ') + "(mil)");
  page.End();

  page.Caption("VENDAS A VISTA");
  page.End();
  page.Caption("     Subtotal");
  page.Summary(1);
  page.End();
  page.Caption("Desc./Acresc.");
  page.StatWithShare(2, 1);
  PrintPeriodRule(run);  // its first move ends the line above
  page.Caption("        Total");
  page.StatWithShare(1, 3);
  page.End(2);

  page.Caption("V.PRAZO / AVULSOS");
  // This item has no adjustment, so the section needs no subtotal or rule.
  page.StatWithShare(3, 3);
  page.End(2);

  page.Caption("V.PRAZO/CONVENIOS");
  page.End();
  page.Caption("     Subtotal");
  page.Summary(2);
  page.End();
  page.Caption("Desc./Acresc.");
  page.StatWithShare(5, 2);
  PrintPeriodRule(run);
  page.Caption("        Total");
  page.StatWithShare(4, 3);
  page.End(2);

  page.Caption("VENDAS");
  page.End();
  page.Caption("        Total");
  page.Summary(3);
  page.End(1);
  page.DoubleRule();
  page.End(1);

  page.Caption("RECEB. / AVULSOS");
  page.End();
  page.Caption("     Subtotal");
  page.Summary(4);
  page.End();
  page.Caption("Desc./Acresc.");
  page.StatWithShare(7, 4);
  PrintPeriodRule(run);
  page.Caption("        Total");
  page.StatWithShare(6, 6);
  page.End(2);

  page.Caption("RECEB. / CONVENIOS");
  page.End();
  page.Caption("     Subtotal");
  page.Summary(5);
  page.End();
  page.Caption("Desc./Acresc.");
  page.StatWithShare(9, 5);
  PrintPeriodRule(run);
  page.Caption("        Total");
  page.StatWithShare(8, 6);
  page.End(2);

  page.Caption("RECEBIMENTOS");
  page.End();
  page.Caption("        Total");
  page.Summary(6);
  page.End(1);
  page.DoubleRule();
  page.End(1);

  page.Caption("MOVIMENTO INTERNO");
  // Items 10 and 14 enter none of the summary lines, so they are printed without a share.
  page.Stat(10);
  page.End();
  page.Caption("SAIDAS TRANSFER.");
  page.Stat(14);
  page.End(1);
  page.DoubleRule();
  page.End(1);

  page.Caption("ENTRADAS");
  page.End();
  page.Caption("Distribuidora");
  page.StatWithShare(11, 7);
  page.End();
  page.Caption("Transferencia");
  page.StatWithShare(13, 7);
  page.End();
  page.Caption("       Outras");
  page.StatWithShare(12, 7);
  PrintPeriodRule(run);
  page.Caption("        Total");
  page.Summary(7);
  page.End(1);
}

}  // namespace

void PrintDailyReport(Run& run) {
  // Must come before MakeTexts, since both the texts and the shares read the month and year
  // columns.
  RollDayIntoTotals(run.stats);
  const DailyTexts texts = MakeTexts(run);
  run.page.ReportTitle = "MOV. DIARIO / TOTAIS";
  PrintPageHeader(run);
  DailyPage page(run, texts);
  PrintBody(run, page);
  PrintPageFooter(run);
}

}  // namespace fm
