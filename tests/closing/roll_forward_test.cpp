/*
 * Exercises the last step of a closing, which writes the day's figures for the financial side,
 * deletes the movement files, stores the next date, deletes the previous versions and hands
 * control on. That order is what makes an interrupted closing recoverable, and the last test
 * checks it at each flush to disk. PrepareClosedDay sets up the directory and the loaded run,
 * RollForwardTo runs the step and turns its HandOff into a program name, and the tests then read
 * the resulting files byte by byte or as decoded records.
 */
#include "closing/roll_forward.h"

#include <gtest/gtest.h>

#include "files/byte_codec.h"
#include "files/finparam_files.h"
#include "files/param_file.h"
#include "files/slots.h"
#include "fixtures/builders.h"
#include "fixtures/finance_builders.h"
#include "fixtures/test_run.h"
#include "hand_off.h"
#include "platform/fake/forwarding_file_system.h"

namespace fm {
namespace {

// PrepareClosedDay writes one more movement file, FMVPRAVU.AMV, that is not in this list; a test
// that wants no .AMV file at all has to remove that one separately.
const char* const kDayFiles[] = {"FMVVISTA.AMV", "FMAVP.AMV",    "FMCVP.AMV",   "FMRECAVU.AMV",
                                 "FMRECCON.AMV", "FMMOVINT.AMV", "FMTRANS.AMV", "FMENTRAD.AMV"};

// A data directory as the daily maintenance leaves it: the parameters loaded
// and locked, the day's movement files, the previous versions of the rebuilt
// files, and the cash drawer's file.
void PrepareClosedDay(test::TestRun& t, const char* current, const char* next) {
  test::ParamBuilder p;
  p.movementDate = current;
  t.WriteFile("FMPARAM.ARQ", p.Bytes());
  // The contents are mere filler, as these files are only there to be deleted.
  for (const char* name : kDayFiles) t.WriteFile(name, test::Bytes(20, 1));
  t.WriteFile("FMVPRAVU.AMV", test::Bytes(23, 2));
  t.WriteFile("FMCRAVUL.ANT", test::Bytes(23, 3));
  t.WriteFile("FMCAIXA.ARQ", test::Bytes(1, 4));
  // Needs FMPARAM.ARQ on disk, and leaves it open and locked in t.run. A test that uses another
  // Run must release it first.
  LoadParameters(t.run);
  t.run.dates.NextDate = next;
}

// Runs the roll-forward; the program it hands control to.
std::string RollForwardTo(test::TestRun& t) {
  try {
    RollForward(t.run);
  } catch (const HandOff& h) {
    return h.program;
  }
  // Reached only when RollForward returns without handing off, so that a comparison with a program
  // name fails.
  return "";
}

// Reads the record back from disk, not from the run's memory. The size check is an EXPECT because
// ASSERT cannot be used in a function that returns a value; the resize then gives Decode its 89
// bytes even after a failed check.
FinParamRecord FinParamOnDisk(const test::TestRun& t) {
  auto bytes = t.ReadFile("FMPARFIN.ARQ");
  EXPECT_EQ(bytes.size(), 89u);
  bytes.resize(89);
  return FinParamRecord::Decode(bytes);
}

TEST(RollForward, StoresTheNextDateAndOnlyThatInTheParameterFile) {
  test::TestRun t;
  PrepareClosedDay(t, "14/05/99", "15/05/99");
  auto before = t.ReadFile("FMPARAM.ARQ");
  EXPECT_EQ(RollForwardTo(t), "ZEDAZO");
  auto after = t.ReadFile("FMPARAM.ARQ");
  ASSERT_EQ(after.size(), before.size());
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < after.size(); ++i)
    if (after[i] != before[i]) changed.push_back(i);
  // The date takes bytes 81 to 88. From 14/05/99 to 15/05/99 only its second digit differs, so
  // byte 82 is the one expected to change.
  for (std::size_t i : changed) EXPECT_TRUE(i >= 81 && i < 89) << "byte " << i << " changed";
  EXPECT_EQ(codec::GetText(after, 81, 8), "15/05/99");
  // Every file is closed: another PC may lock the parameters again.
  auto otherPc = t.files.Open("FMPARAM.ARQ", 500, ShareMode::Shared);
  // Locking the whole file would throw if the roll-forward had left its own lock behind.
  EXPECT_NO_THROW(otherPc->LockWhole());
}

TEST(RollForward, DayFiguresGoToTheFinancialParameters) {
  struct Case {
    const char* name;
    // Index 0 is unused, so that the positions match the item numbers. In the last case cash is
    // 1000 - 10 = 990, agreement sales 500 - 50 = 450, and receipts 200 - 20 = 180 and 400 - 40 =
    // 360. The adjustments are 10 + 20 + 40 = 70, while the 50 of the agreement sales is kept as a
    // figure of its own.
    std::array<double, 10> day;  // items 1..9 at [1..9]
    double cash, termWalkIn, termAgreement, receiptsWalkIn, receiptsAgreement, adjustments,
        agreementAdjustment;
  } cases[] = {
      {"no movement", {}, 0, 0, 0, 0, 0, 0, 0},
      {"one agreement sale with a discount", {0, 0, 0, 0, 100, 7}, 0, 0, 93, 0, 0, 0, 7},
      {"every item",
       {0, 1000, 10, 300, 500, 50, 200, 20, 400, 40},
       990,
       300,
       450,
       180,
       360,
       70,
       50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestRun t;
    PrepareClosedDay(t, "14/05/99", "15/05/99");
    for (int item = 1; item <= 9; ++item) t.run.stats.StatTotals[item][1] = c.day[item];
    // A large value that would stand out in any figure it was wrongly added to.
    t.run.stats.StatTotals[10][1] = 999;  // not a figure of the financial side
    RollForwardTo(t);
    FinParamRecord r = FinParamOnDisk(t);
    EXPECT_DOUBLE_EQ(r.DayCashSales, c.cash);
    EXPECT_DOUBLE_EQ(r.DayTermSalesWalkIn, c.termWalkIn);
    EXPECT_DOUBLE_EQ(r.DayTermSalesAgreement, c.termAgreement);
    EXPECT_DOUBLE_EQ(r.DayReceiptsWalkIn, c.receiptsWalkIn);
    EXPECT_DOUBLE_EQ(r.DayReceiptsAgreement, c.receiptsAgreement);
    EXPECT_DOUBLE_EQ(r.DayAdjustments, c.adjustments);
    EXPECT_DOUBLE_EQ(r.DayAgreementSalesAdjustment, c.agreementAdjustment);
    EXPECT_EQ(r.ClosedDate, "14/05/99");
  }
}

TEST(RollForward, FirstFinancialRecordStartsAtTheClosedDay) {
  test::TestRun t;
  PrepareClosedDay(t, "14/05/99", "15/05/99");
  RollForwardTo(t);
  FinParamRecord r = FinParamOnDisk(t);
  // There was no FMPARFIN.ARQ before, so the new record takes the closed day as its start as well,
  // not the next date.
  EXPECT_EQ(r.StartDate, "14/05/99");
  EXPECT_EQ(r.ClosedDate, "14/05/99");
}

TEST(RollForward, TheFinancialSidesBytesOfAnEarlierRecordAreKept) {
  test::TestRun t;
  PrepareClosedDay(t, "14/05/99", "15/05/99");
  auto before = test::FinParamBuilder{}.Bytes();
  t.WriteFile("FMPARFIN.ARQ", before);
  RollForwardTo(t);
  auto after = t.ReadFile("FMPARFIN.ARQ");
  ASSERT_EQ(after.size(), 89u);
  // Bytes 56 to 80 must survive the update, so an existing record has to be read and changed, not
  // built anew.
  for (std::size_t i = 56; i <= 80; ++i) EXPECT_EQ(after[i], before[i]) << "byte " << i;
  EXPECT_EQ(codec::GetText(after, 48, 8), "14/05/99");
  // The test sets no statistics, so the day's figures are written as zero over those of the
  // earlier record.
  EXPECT_EQ(codec::GetF64(after, 0), 0.0);
}

TEST(RollForward, MonthFiguresOnlyAtAChangeOfMonth) {
  {
    test::TestRun t;
    PrepareClosedDay(t, "14/05/99", "15/05/99");
    RollForwardTo(t);
    EXPECT_FALSE(t.FileExists("FMFINMES.ARQ"));
  }
  {
    test::TestRun t;
    // Only the month numbers differ or not: 06 and 06 count as no change, although a year lies
    // between the dates.
    PrepareClosedDay(t, "15/06/98", "15/06/99");  // another year, the same month
    RollForwardTo(t);
    EXPECT_FALSE(t.FileExists("FMFINMES.ARQ"));
  }
  test::TestRun t;
  PrepareClosedDay(t, "31/01/99", "01/02/99");
  // A record of the month before is already there, to show that it is replaced.
  auto old = FinMonthRecord{1, 2, 3, "31/12/98"}.Encode();
  t.WriteFile("FMFINMES.ARQ", test::Bytes(old.begin(), old.end()));
  t.run.monthly.MonthStockValue = 123456.75;
  t.run.daily.ReceivablesTotal = 2500.5;
  t.run.daily.AgreementsTotal = 8100.25;
  RollForwardTo(t);
  auto bytes = t.ReadFile("FMFINMES.ARQ");
  // Three 8-byte numbers and an 8-character date make one record of 32 bytes; 64 would mean that
  // the new one had been appended.
  ASSERT_EQ(bytes.size(), 32u);
  FinMonthRecord m = FinMonthRecord::Decode(bytes);
  // Exact comparison is fine here, since the fractions .75, .5 and .25 have exact binary forms.
  EXPECT_EQ(m.MonthStockValue, 123456.75);
  EXPECT_EQ(m.MonthReceivables, 2500.5);
  EXPECT_EQ(m.MonthAgreements, 8100.25);
  EXPECT_EQ(m.MonthClosedDate, "31/01/99");
  EXPECT_EQ(codec::GetText(t.ReadFile("FMPARAM.ARQ"), 81, 8), "01/02/99");
}

TEST(RollForward, DeletesTheDaysFilesWhateverTheirLetterCase) {
  test::TestRun t;
  PrepareClosedDay(t, "14/05/99", "15/05/99");
  t.WriteFile("fm00019.amv", test::Bytes(28, 5));  // an agreement's movement
  t.WriteFile("FmProdIx.Ant", test::Bytes(2, 6));
  t.WriteFile("FMPROD.ARQ", test::Bytes(100, 7));
  // Has AMV in its base name only, so it must survive; a search for the letters anywhere in the
  // name would delete it.
  t.WriteFile("FMAMV.ARQ", test::Bytes(1, 8));
  EXPECT_EQ(RollForwardTo(t), "ZEDAZO");
  for (const auto& [name, bytes] : t.Snapshot()) {
    std::string upper = name;
    // The cast to unsigned char is required: toupper is undefined for negative values, which a
    // plain char may hold.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_FALSE(upper.ends_with(".AMV") || upper.ends_with(".ANT")) << name << " is left";
  }
  EXPECT_FALSE(t.FileExists("FMCAIXA.ARQ"));
  EXPECT_TRUE(t.FileExists("FMPROD.ARQ"));
  EXPECT_TRUE(t.FileExists("FMAMV.ARQ"));
}

TEST(RollForward, ACashDrawerFileThatWasNotThereIsNotThereAfterwards) {
  test::TestRun t;
  PrepareClosedDay(t, "14/05/99", "15/05/99");
  // PrepareClosedDay wrote the file, so it is removed again here. Its absence must not stop the
  // roll-forward.
  std::filesystem::remove(t.Data("FMCAIXA.ARQ"));
  EXPECT_EQ(RollForwardTo(t), "ZEDAZO");
  EXPECT_FALSE(t.FileExists("FMCAIXA.ARQ"));
}

TEST(RollForward, NoMovementFileToDeleteIsFatalBeforeTheDateMovesOn) {
  test::TestRun t;
  PrepareClosedDay(t, "14/05/99", "15/05/99");
  for (const char* name : kDayFiles) std::filesystem::remove(t.Data(name));
  std::filesystem::remove(t.Data("FMVPRAVU.AMV"));
  t.console.Wait(1).Type("x");
  // A fatal stop hands off to the same program as a completed closing, so only the screen and the
  // stored date below tell the two apart.
  EXPECT_EQ(RollForwardTo(t), "ZEDAZO");
  EXPECT_EQ(t.console.Screen().RowText(22, 7, 15), "Erro  53 ");
  EXPECT_EQ(codec::GetText(t.ReadFile("FMPARAM.ARQ"), 81, 8), "14/05/99");
  // The previous versions stay, so the next start is blocked until the
  // files are restored.
  EXPECT_TRUE(t.FileExists("FMCRAVUL.ANT"));
}

TEST(RollForward, WaitsForAnotherPcsLockOnTheFinancialRecord) {
  test::TestRun t;
  PrepareClosedDay(t, "14/05/99", "15/05/99");
  // The record must exist beforehand so that there is a record 1 for the other PC to hold.
  t.WriteFile("FMPARFIN.ARQ", test::FinParamBuilder{}.Bytes());
  auto otherPc = t.files.Open("FMPARFIN.ARQ", 89, ShareMode::Shared);
  otherPc->LockRecord(1);
  t.console.onPause = [&](int pause) {
    // The lock is released during the third pause, so exactly three pauses show that the
    // roll-forward kept trying and went on as soon as it could.
    if (pause == 3) otherPc->UnlockRecord(1);
  };
  EXPECT_EQ(RollForwardTo(t), "ZEDAZO");
  EXPECT_EQ(t.console.pauses, 3);
  EXPECT_EQ(FinParamOnDisk(t).ClosedDate, "14/05/99");
}

// The data directory as it stood at each flush to the disk.
class WatchedFiles : public ForwardingFileSystem {
 public:
  // Passes file operations on to the test's own files and looks at the directory through t_, so
  // its own reading does not go through the watched file system.
  explicit WatchedFiles(test::TestRun& t) : ForwardingFileSystem(t.files), t_(t) {}
  struct Flush {
    std::string movementDate;
    bool finParamWritten;
    bool movementFilesLeft;
    bool previousVersionsLeft;
  };
  std::vector<Flush> flushes;

  void SyncAll() override {
    // The real flush comes first, so each entry describes a state that has been flushed.
    real_.SyncAll();
    flushes.push_back({codec::GetText(t_.ReadFile("FMPARAM.ARQ"), 81, 8),
                       t_.FileExists("FMPARFIN.ARQ") && t_.ReadFile("FMPARFIN.ARQ").size() == 89,
                       t_.FileExists("FMVVISTA.AMV"), t_.FileExists("FMCRAVUL.ANT")});
  }

 private:
  test::TestRun& t_;
};

TEST(RollForward, FlushesBeforeTheDateMovesOnBeforeThePreviousVersionsGoAndBeforeTheHandOff) {
  test::TestRun t;
  WatchedFiles watched(t);
  Platform platform = t.platform.With(watched);
  // A second Run is needed because t.run works on the platform without the watcher.
  fm::Run run(platform);
  run.shared = t.run.shared;
  PrepareClosedDay(t, "14/05/99", "15/05/99");
  // PrepareClosedDay left the parameters locked through t.run; unless they are released, the
  // second run would meet that lock when it loads them.
  CloseAllSlots(t.run);
  LoadParameters(run);
  // PrepareClosedDay set the next date in t.run only, so this run needs it as well.
  run.dates.NextDate = "15/05/99";
  EXPECT_THROW(RollForward(run), HandOff);
  // An ASSERT, because the lines below index the three entries.
  ASSERT_EQ(watched.flushes.size(), 3u);
  // The figures written and the day's movements deleted, the date as it was.
  EXPECT_EQ(watched.flushes[0].movementDate, "14/05/99");
  EXPECT_TRUE(watched.flushes[0].finParamWritten);
  EXPECT_FALSE(watched.flushes[0].movementFilesLeft);
  EXPECT_TRUE(watched.flushes[0].previousVersionsLeft);
  // The new date, the previous versions still there.
  EXPECT_EQ(watched.flushes[1].movementDate, "15/05/99");
  EXPECT_TRUE(watched.flushes[1].previousVersionsLeft);
  // Their deletion reaches the disk before the hand-off.
  EXPECT_FALSE(watched.flushes[2].previousVersionsLeft);
  EXPECT_FALSE(t.FileExists("FMVVISTA.AMV"));
}

}  // namespace
}  // namespace fm
