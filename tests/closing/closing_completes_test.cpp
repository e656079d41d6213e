// Whole closings from start-up to the hand-off, on real files, with the
// operator's keys scripted.
#include <gtest/gtest.h>

#include "files/byte_codec.h"
#include "files/finparam_files.h"
#include "files/slots.h"
#include "files/stat_file.h"
#include "fixtures/builders.h"
#include "fixtures/test_run.h"

namespace fm {
namespace {

const char* const kDayFiles[] = {"FMVVISTA.AMV", "FMAVP.AMV",    "FMCVP.AMV",   "FMRECAVU.AMV",
                                 "FMRECCON.AMV", "FMMOVINT.AMV", "FMTRANS.AMV", "FMENTRAD.AMV"};

// A pharmacy at the end of a day without movement: the parameters naming
// `current`, the day's movement files empty, the cash drawer's file and the
// lock file the menu left.
void PrepareDay(test::TestRun& t, const char* current) {
  test::ParamBuilder p;
  p.movementDate = current;
  t.WriteFile("FMPARAM.ARQ", p.Bytes());
  for (const char* name : kDayFiles) t.WriteFile(name, {});
  // The product files, which the count sheet opens (and would create).
  for (const char* name : {"FMPROD.ARQ", "FMPRODIX.ARQ", "FMPRODRL.ARQ", "FMDISTIX.ARQ"})
    t.WriteFile(name, {});
  t.WriteFile("FMCAIXA.ARQ", test::Bytes(1, 'C'));
  t.WriteFile("FMLOCK.ARQ", {});
}

// The keys of a closing answered throughout: "S" to the network warning
// (the quote files are empty, so they ask nothing), "N" to the backup, the
// next date with its questions, Enter to the inventory count (no sheet),
// Enter for the printer and `paper` to "IMPRESSAO OK? ...".
void AnswerClosing(test::TestRun& t, const std::string& dateAndQuestions,
                   const std::string& paper = "S") {
  t.console.Type("SN").Type(dateAndQuestions).Key(FakeConsole::kEnter).Key(FakeConsole::kEnter);
  t.console.Wait(1).Key(paper);  // once "IMPRESSAO OK?" is shown
}

// The data files, without the front end's quote files and the safety
// archive, which a closing may change before anything else.
std::vector<std::pair<std::string, test::Bytes>> DataFiles(const test::TestRun& t) {
  auto all = t.Snapshot();
  std::erase_if(all, [](const auto& file) {
    return file.first.find("FRENTE") != std::string::npos ||
           file.first.find("FMENCMOV.BKP") != std::string::npos;
  });
  return all;
}

test::Bytes StatFile(double monthBase, double yearBase) {
  test::Bytes bytes(kStatItems * kStatRecordLength);
  for (int k = 1; k <= kStatItems; ++k) {
    codec::PutF64(bytes, (k - 1) * kStatRecordLength, monthBase * k);
    codec::PutF64(bytes, (k - 1) * kStatRecordLength + 8, yearBase * k);
  }
  return bytes;
}

void ExpectNothingOfTheDayLeft(const test::TestRun& t) {
  for (const auto& [name, bytes] : t.Snapshot()) {
    std::string upper = name;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_FALSE(upper.ends_with(".AMV") || upper.ends_with(".ANT")) << name << " is left";
  }
  EXPECT_FALSE(t.FileExists("FMCAIXA.ARQ"));
}

TEST(ClosingCompletes, FirstClosingOfAPharmacy) {
  test::TestRun t;
  PrepareDay(t, "14/05/99");
  auto paramsBefore = t.ReadFile("FMPARAM.ARQ");
  AnswerClosing(t, "150599S");

  EXPECT_EQ(t.RunToHandOff(), "ZEDAZO");
  EXPECT_EQ(t.console.KeysLeft(), 0u);

  // The statistics file is written whole, even from nothing.
  EXPECT_EQ(t.ReadFile("FMESTAT.ARQ"), test::Bytes(224, 0));
  // Only the movement date changed in the parameters.
  auto params = t.ReadFile("FMPARAM.ARQ");
  ASSERT_EQ(params.size(), 500u);
  for (std::size_t i = 0; i < 500; ++i) {
    if (i >= 81 && i < 89) continue;
    EXPECT_EQ(params[i], paramsBefore[i]) << "byte " << i;
  }
  EXPECT_EQ(codec::GetText(params, 81, 8), "15/05/99");
  // The financial side learns of the closed day.
  auto fin = t.ReadFile("FMPARFIN.ARQ");
  ASSERT_EQ(fin.size(), 89u);
  FinParamRecord r = FinParamRecord::Decode(fin);
  EXPECT_EQ(r.StartDate, "14/05/99");
  EXPECT_EQ(r.ClosedDate, "14/05/99");
  EXPECT_EQ(r.DayCashSales, 0.0);
  EXPECT_FALSE(t.FileExists("FMFINMES.ARQ"));

  ExpectNothingOfTheDayLeft(t);
  EXPECT_TRUE(t.FileExists("FMLOCK.ARQ"));
  ASSERT_EQ(t.launcher.started.size(), 1u);
  EXPECT_EQ(t.launcher.started[0].shared.MenuStarted, 1);
}

TEST(ClosingCompletes, ADayWithoutMovementStoresTheTotalsUnchanged) {
  test::TestRun t;
  PrepareDay(t, "14/05/99");
  auto totals = StatFile(125.5, 1900.25);
  t.WriteFile("FMESTAT.ARQ", totals);
  AnswerClosing(t, "150599S");
  EXPECT_EQ(t.RunToHandOff(), "ZEDAZO");
  EXPECT_EQ(t.ReadFile("FMESTAT.ARQ"), totals);
}

TEST(ClosingCompletes, TheLastDayOfAMonthRecordsTheMonthsFigures) {
  test::TestRun t;
  PrepareDay(t, "31/05/99");
  // The date, "Confirma" and the month warning.
  AnswerClosing(t, "010699SS");
  EXPECT_EQ(t.RunToHandOff(), "ZEDAZO");
  EXPECT_EQ(t.console.KeysLeft(), 0u);
  auto month = t.ReadFile("FMFINMES.ARQ");
  ASSERT_EQ(month.size(), 32u);
  EXPECT_EQ(FinMonthRecord::Decode(month).MonthClosedDate, "31/05/99");
  EXPECT_EQ(codec::GetText(t.ReadFile("FMPARAM.ARQ"), 81, 8), "01/06/99");
  EXPECT_EQ(FinParamRecord::Decode(t.ReadFile("FMPARFIN.ARQ")).ClosedDate, "31/05/99");
  ExpectNothingOfTheDayLeft(t);
}

TEST(ClosingCompletes, LeavingBeforeTheMaintenanceChangesNoFile) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
  } cases[] = {
      {"N to the printout", {"S", "N", "1", "5", "0", "5", "9", "9", "S", "\r", "\r", "N"}},
      {"ESC to the printout", {"S", "N", "1", "5", "0", "5", "9", "9", "S", "\r", "\r", "\x1b"}},
      {"ESC at the printer", {"S", "N", "1", "5", "0", "5", "9", "9", "S", "\r", "\x1b"}},
      {"ESC at the inventory count", {"S", "N", "1", "5", "0", "5", "9", "9", "S", "\x1b"}},
      {"ESC at the date", {"S", "N", "1", "5", "\x1b"}},
      {"ESC at the backup", {"S", "\x1b"}},
      {"N to the network warning", {"N"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestRun t;
    PrepareDay(t, "14/05/99");
    t.WriteFile("FMESTAT.ARQ", StatFile(10, 100));
    t.WriteFile("FMCRAVUL.ARQ", test::Bytes(46, 'R'));
    auto before = DataFiles(t);
    for (std::size_t k = 0; k < c.keys.size(); ++k) {
      // The twelfth key answers the printout, pressed once it is asked.
      if (k == 11) t.console.Wait(1);
      t.console.Key(c.keys[k]);
    }
    EXPECT_EQ(t.RunToHandOff(), "ZEDAZO");
    EXPECT_EQ(t.console.KeysLeft(), 0u);
    EXPECT_TRUE(DataFiles(t) == before);
  }
}

TEST(ClosingCompletes, AKeyTypedBeforeTheLastQuestionDoesNotAnswerIt) {
  test::TestRun t;
  PrepareDay(t, "14/05/99");
  t.WriteFile("FMESTAT.ARQ", StatFile(10, 100));
  t.WriteFile("FMCRAVUL.ARQ", test::Bytes(46, 'R'));
  auto before = DataFiles(t);
  // "S" pressed twice at "Prepare a impressora": the second is typed while
  // the paper prints, before "IMPRESSAO OK?" is asked. Only the "N" pressed
  // once it is shown answers it.
  t.console.Type("SN150599S").Key(FakeConsole::kEnter).Type("SS");
  t.console.Wait(1).Key("N");
  EXPECT_EQ(t.RunToHandOff(), "ZEDAZO");
  EXPECT_EQ(t.console.KeysLeft(), 0u);
  EXPECT_TRUE(DataFiles(t) == before);
}

// The month-end and year-end clearing of the totals belongs to the monthly
// maintenance; what the closing stores is whatever StatTotals then holds in
// its month and year columns, never the day column.
TEST(StatisticsStore, WritesTheMonthAndYearColumnsOfEveryItem) {
  test::TestRun t;
  OpenStatistics(t.run);
  for (int k = 1; k <= kStatItems; ++k) {
    t.run.stats.StatTotals[k][1] = 7.0 * k;  // the day, already rolled in
    t.run.stats.StatTotals[k][2] = 0;        // a month just cleared
    t.run.stats.StatTotals[k][3] = 1000.5 * k;
  }
  StoreStatistics(t.run);
  EXPECT_FALSE(SlotIsOpen(t.run, slot::kStatistics));
  EXPECT_EQ(t.ReadFile("FMESTAT.ARQ"), StatFile(0, 1000.5));
}

}  // namespace
}  // namespace fm
