/*
 * Checks the work done when a closing crosses into a new month: clearing totals, valuing stock,
 * rolling counters and salespeople's month files, and compacting index and list files. The
 * MonthEnd fixture brings a run to the state MonthlyMaintenance needs, so a test first writes its
 * files and sets param, then calls RunMaintenance, then reads the disk, screen or run state. Two
 * tests cover a file held by another PC and a leftover .ANT copy that stops the work. The last
 * test drives a whole closing by typed keys, once with a month change and once without.
 */
#include "maintenance/monthly_maintenance.h"

#include <gtest/gtest.h>

#include "files/byte_codec.h"
#include "files/customer_files.h"
#include "files/finparam_files.h"
#include "files/param_file.h"
#include "files/product_files.h"
#include "files/slots.h"
#include "files/stat_file.h"
#include "fixtures/builders.h"
#include "fixtures/customer_builders.h"
#include "fixtures/product_builders.h"
#include "fixtures/test_run.h"
#include "hand_off.h"
#include "platform/dos_error.h"
#include "ui/screen.h"

namespace fm {
namespace {

// A closing that has reached step 26: parameters loaded, next date entered,
// statistics loaded and the day rolled in, product files opened for the
// count sheet. Files are written before Run().
struct MonthEnd {
  // The default dates change the month but not the year. Parameters, statistics and product files
  // are loaded here in that order, so files a test writes afterwards are not seen by the
  // maintenance.
  void RunMaintenance(const std::string& current = "31/03/98",
                      const std::string& next = "01/04/98") {
    param.movementDate = current;
    t.WriteFile("FMPARAM.ARQ", param.Bytes());
    LoadParameters(t.run);
    t.run.dates.NextDate = next;
    LoadStatistics(t.run);
    // Set after LoadStatistics so that these values, not the loaded ones, are what the maintenance
    // starts from. Each total differs from its neighbours in the same row, so a cleared or shifted
    // period shows up: item 3 holds 4, 5 and 6.
    for (int item = 1; item <= 14; ++item)
      for (int period = 1; period <= 3; ++period)
        t.run.stats.StatTotals[item][period] = item + period;
    t.run.screen.FrameTitle = " ENCERRAR MOVIMENTO ";
    DrawFrame(t.run);
    OpenProductFiles(t.run);
    MonthlyMaintenance(t.run);
  }

  // Reads a file as consecutive two-byte entries. Testing i + 1 against the size skips an odd last
  // byte and gives an empty vector for an empty file, with no unsigned subtraction to wrap.
  std::vector<std::int16_t> Entries(const std::string& name) const {
    test::Bytes b = t.ReadFile(name);
    std::vector<std::int16_t> out;
    for (std::size_t i = 0; i + 1 < b.size(); i += 2)
      out.push_back(NumberEntry::Decode(std::span(b).subspan(i, 2)).value);
    return out;
  }

  // Records are 320 bytes and d counts from 1, so record 2 starts at byte 320. The file must reach
  // the end of record d, because subspan does not check its range.
  SalespersonMonthRecord MonthRecordOf(const std::string& name, int d) const {
    test::Bytes b = t.ReadFile(name);
    return SalespersonMonthRecord::Decode(std::span(b).subspan((d - 1) * 320u, 320));
  }

  test::TestRun t;
  // Encoded into FMPARAM.ARQ inside RunMaintenance, so changes to it count only when made before
  // that call.
  test::ParamBuilder param;
};

TEST(MonthlyMaintenance, ClearsTheMonthAndOnAYearChangeTheYear) {
  struct Case {
    const char *current, *next;
    bool yearCleared;
  } cases[] = {
      {"28/02/98", "01/03/98", false},
      {"31/12/98", "01/01/99", true},
  };
  for (const auto& c : cases) {
    MonthEnd f;
    f.RunMaintenance(c.current, c.next);
    for (int item = 1; item <= 14; ++item) {
      // Period 1 survives, period 2 is cleared in both cases and period 3 only when the year
      // changes. Item 14 starts as 15, 16, 17 and ends as 15, 0, 17 in March but 15, 0, 0 in
      // January.
      const auto& row = f.t.run.stats.StatTotals[item];
      EXPECT_EQ(row[1], item + 1) << c.current << " item " << item;
      EXPECT_EQ(row[2], 0) << c.current << " item " << item;
      EXPECT_EQ(row[3], c.yearCleared ? 0 : item + 3) << c.current << " item " << item;
    }
  }
}

TEST(MonthlyMaintenance, ValuesTheStockOfProductsThatTakePart) {
  auto product = [](std::int16_t s1, std::int16_t s2, double unit, char factor) {
    test::ProductBuilder p;
    p.stock1 = s1;
    p.stock2 = s2;
    p.unitValue = unit;
    p.factorCode = factor;
    return p;
  };
  // Deleted and excluded products would each be worth 4 * 10 * 1 = 40 if they were counted, so an
  // expected 0 proves they were skipped.
  test::ProductBuilder deleted = product(4, 0, 10, '1');
  deleted.deletedMark = 'X';
  test::ProductBuilder excluded = product(4, 0, 10, '1');
  excluded.excludedFlag = 'S';
  // The value is (stock1 + stock2) * unit value * factor, the factor being picked by the code's
  // digit: (3 + 2) * 1.5 * 1.1 = 8.25. In the 32767 + 32767 case a sum kept in 16 bits would wrap
  // to -2 instead of giving 65534.
  struct Case {
    const char* what;
    test::ProductBuilder p;
    double value;
  } cases[] = {
      {"3 + 2 at 1.5, factor 2 (1.1)", product(3, 2, 1.5, '2'), 8.25},
      {"blank factor code uses factor 0", product(4, 0, 2, ' '), 4 * 2 * 0.5},
      {"letter factor code uses factor 0", product(4, 0, 2, 'A'), 4 * 2 * 0.5},
      {"factor 9", product(1, 0, 3, '9'), 3 * 7.0},
      {"negative stock lowers the value", product(-3, 1, 2, '1'), -4},
      {"stocks beyond 16 bits together", product(32767, 32767, 1, '1'), 65534},
      {"deleted", deleted, 0},
      {"excluded", excluded, 0},
  };
  for (const auto& c : cases) {
    MonthEnd f;
    // Ten factors for the codes '0' to '9'. Factor 0 is 0.5 and not 1, so the fallback for a blank
    // or letter code can be told from no factor at all.
    f.param.factors = {0.5, 1, 1.1, 1, 1, 1, 1, 1, 1, 7};
    f.t.WriteFile("FMPROD.ARQ", test::ProductFile({c.p, product(0, 0, 99, '1')}));
    // A leftover total that must be replaced: if the valuation added to it, each expected value
    // would be off by a million.
    f.t.run.monthly.MonthStockValue = 1e6;
    f.RunMaintenance();
    EXPECT_DOUBLE_EQ(f.t.run.monthly.MonthStockValue, c.value) << c.what;
  }
}

// Unlike the stock valuation, the roll also covers deleted and excluded products. A negative count
// moves as it is: -2 and -5 become -5 and 0.
TEST(MonthlyMaintenance, RollsEveryProductsCountersAndKeepsEveryOtherByte) {
  MonthEnd m;
  test::TestRun& t = m.t;
  test::ProductBuilder sold, deleted, excluded;
  sold.previousMonthCount = 7;
  sold.monthCount = 41;
  deleted.deletedMark = 'X';
  deleted.previousMonthCount = 30;
  deleted.monthCount = 12;
  deleted.filler = 0x11;
  excluded.excludedFlag = 'S';
  excluded.previousMonthCount = -2;
  excluded.monthCount = -5;
  excluded.filler = 0xC3;
  const std::vector<test::ProductBuilder> products = {sold, deleted, excluded};
  const test::Bytes before = test::ProductFile(products);
  t.WriteFile("FMPROD.ARQ", before);
  m.RunMaintenance();
  // The maintenance leaves the product file open, so its slot is closed before the bytes on disk
  // are compared.
  CloseAllSlots(t.run);

  const test::Bytes after = t.ReadFile("FMPROD.ARQ");
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t r = 0; r < products.size(); ++r) {
    auto record = std::span(after).subspan(r * 100, 100);
    ProductRecord p = ProductRecord::Decode(record);
    EXPECT_EQ(p.PreviousMonthCount, products[r].monthCount) << "product " << r + 1;
    EXPECT_EQ(p.MonthCount, 0) << "product " << r + 1;
    for (std::size_t i = 0; i < 100; ++i) {
      // Bytes 75 to 78 hold the two counters, two bytes each; the rest of the 100-byte record must
      // be unchanged, and the different fillers help show a stray write.
      if (i >= 75 && i < 79) continue;
      EXPECT_EQ(record[i], before[r * 100 + i]) << "product " << r + 1 << " byte " << i;
    }
  }
}

// The current figures replace the previous ones and the current ones become zero. Each file ends
// with exactly 31 records, whether it was full, short or missing.
TEST(MonthlyMaintenance, RollsEachSalespersonsMonthIntoThePreviousMonth) {
  MonthEnd m;
  test::TestRun& t = m.t;
  t.WriteFile("FMVENDED.ARQ", test::SalespersonFile(3));  // 63 bytes
  std::vector<SalespersonMonthRecord> first;
  for (int d = 1; d <= 31; ++d) first.push_back(test::MonthRecord(100 * d));
  // The old 80 must be dropped, not added to: Previous1[0] ends as 100, not 180.
  first[0].Current1[0] = 100;
  first[0].Previous1[0] = 80;
  t.WriteFile("FM00019V.ARQ", test::MonthFile(first));
  // The second salesperson's file is short; the third one's is missing.
  t.WriteFile("FM00027V.ARQ", test::MonthFile({test::MonthRecord(5), test::MonthRecord(6)}));
  m.RunMaintenance();

  for (const char* name : {"FM00019V.ARQ", "FM00027V.ARQ", "FM00035V.ARQ"})
    EXPECT_EQ(t.ReadFile(name).size(), 31u * 320u) << name;
  EXPECT_EQ(m.MonthRecordOf("FM00019V.ARQ", 1).Previous1[0], 100);
  EXPECT_EQ(m.MonthRecordOf("FM00019V.ARQ", 1).Current1[0], 0);
  for (int d = 1; d <= 31; ++d) {
    SalespersonMonthRecord was = first[d - 1], now = m.MonthRecordOf("FM00019V.ARQ", d);
    EXPECT_EQ(now.Previous1, was.Current1) << "record " << d;
    EXPECT_EQ(now.Previous2, was.Current2) << "record " << d;
    EXPECT_EQ(now.Current1, SalespersonMonthRecord{}.Current1) << "record " << d;
    EXPECT_EQ(now.Current2, SalespersonMonthRecord{}.Current2) << "record " << d;
  }
  // A record the short file did have is rolled like one from a full file; records 3 to 31 are
  // added as zeros.
  EXPECT_EQ(m.MonthRecordOf("FM00027V.ARQ", 2).Previous2, test::MonthRecord(6).Current2);
  const auto zero = SalespersonMonthRecord{}.Encode();
  for (int d = 3; d <= 31; ++d)
    EXPECT_EQ(m.MonthRecordOf("FM00027V.ARQ", d).Encode(), zero) << "record " << d;
  for (int d = 1; d <= 31; ++d)
    EXPECT_EQ(m.MonthRecordOf("FM00035V.ARQ", d).Encode(), zero) << "record " << d;
  // This would be the file of a fourth salesperson, and the list has three.
  EXPECT_FALSE(t.FileExists("FM00043V.ARQ"));
}

// The month files to roll come from the salespeople on file, not from a search of the directory,
// so a month file with no salesperson behind it keeps its bytes.
TEST(MonthlyMaintenance, NoSalespersonTouchesNoMonthFile) {
  MonthEnd m;
  test::TestRun& t = m.t;
  const test::Bytes kept = test::MonthFile({test::MonthRecord(1)});
  t.WriteFile("FM00019V.ARQ", kept);
  m.RunMaintenance();
  EXPECT_EQ(t.ReadFile("FM00019V.ARQ"), kept);
  EXPECT_TRUE(t.FileExists("FMVENDED.ARQ"));
  EXPECT_TRUE(t.files.Find("FM*V.ARQ") == std::vector<std::string>{"FM00019V.ARQ"});
}

// An index loses only its tail, so a 0 between used entries stays and 7 remains third in {4, 0,
// 7}. A list closes its gaps and entries move up. Negative entries differ by file: FMCLIRL and
// FMCLINDX keep them, while FMPRODRL drops them and FMPRODIX and FMDISTIX treat them as free.
TEST(MonthlyMaintenance, IndexesLoseTheirFreeTailAndListsEveryFreeSlot) {
  struct Case {
    const char* file;
    std::vector<std::int16_t> before, after;
  } cases[] = {
      {"FMCLIRL", {5, 0, -2, 0, 9}, {5, -2, 9}},
      {"FMPRODRL", {5, 0, -2, 0, 9}, {5, 9}},
      {"FMPRODIX", {4, 0, 7, 0, 0}, {4, 0, 7}},
      {"FMDISTIX", {4, 0, 7, 0, 0}, {4, 0, 7}},
      {"FMCLINDX", {4, 0, -7, 0, 0}, {4, 0, -7}},
      {"FMPRODIX", {4, 0, -7, 0, 0}, {4}},
      {"FMDISTIX", {0, -1, 0}, {}},
      {"FMCLIRL", {0, 0}, {}},
      {"FMPRODRL", {}, {}},
  };
  for (const auto& c : cases) {
    MonthEnd f;
    const std::string arq = std::string(c.file) + ".ARQ", ant = std::string(c.file) + ".ANT";
    f.t.WriteFile(arq, test::EntryFile(c.before));
    f.RunMaintenance();
    EXPECT_EQ(f.Entries(arq), c.after) << c.file;
    // The .ANT copy keeps the entries as they were before compacting, free slots included.
    EXPECT_EQ(f.Entries(ant), c.before) << c.file << " copy";
  }
}

TEST(MonthlyMaintenance, KeepsMoreProductListEntriesThanSixteenBitsCount) {
  MonthEnd m;
  test::TestRun& t = m.t;
  std::vector<std::int16_t> list;
  // The values run from 1 to 30000 and start again, so each fits a 16-bit entry although the 40000
  // positions exceed 32767.
  for (int i = 0; i < 40000; ++i) list.push_back(static_cast<std::int16_t>(1 + i % 30000));
  // Three entries the product list must lose, placed in the middle so that the 20000 after them
  // have to move up. The file goes from 40003 entries to 40000.
  list.insert(list.begin() + 20000, {0, -4, 0});
  t.WriteFile("FMPRODRL.ARQ", test::EntryFile(list));
  m.RunMaintenance();
  list.erase(list.begin() + 20000, list.begin() + 20003);
  EXPECT_EQ(m.Entries("FMPRODRL.ARQ"), list);
}

TEST(MonthlyMaintenance, LeavesParametersProductsAndStatisticsOpenAndTheCopiesOnDisk) {
  MonthEnd m;
  test::TestRun& t = m.t;
  t.WriteFile("FMPROD.ARQ", test::ProductFile({test::ProductBuilder{}}));
  t.WriteFile("fmhistnm.arq", test::Bytes{1, 2, 3});
  m.RunMaintenance("31/03/98", "01/04/98");

  // Checks both directions: the three named slots must be open and all the others closed, because
  // the closing goes on from this state.
  for (int s = 1; s <= kSlotCount; ++s)
    EXPECT_EQ(SlotIsOpen(t.run, s),
              s == slot::kParam || s == slot::kProduct || s == slot::kStatistics)
        << "slot " << s;
  EXPECT_EQ(t.run.products.ProductCount, 1);
  // The reload took the parameter file's lock again.
  auto otherPc = t.files.Open("FMPARAM.ARQ", 500, ShareMode::Shared);
  // A second handle cannot lock the file, which shows that the run holds its lock again after the
  // reload.
  EXPECT_THROW(otherPc->LockWhole(), DosError);
  for (const char* name :
       {"FMCLINDX.ANT", "FMPRODIX.ANT", "FMDISTIX.ANT", "FMCLIRL.ANT", "FMPRODRL.ANT"})
    EXPECT_TRUE(t.FileExists(name)) << name;
  // The history file is moved to its new name with its bytes intact, and the old name is gone.
  EXPECT_EQ(t.ReadFile("fmhistum.arq"), (test::Bytes{1, 2, 3}));
  EXPECT_FALSE(t.FileExists("fmhistnm.arq"));
  EXPECT_NE(t.Row(23).find("Manutencao mensal de arquivos. NAO INTERROMPA. Aguarde..."),
            std::string::npos);
  EXPECT_EQ(t.console.Screen().RowText(23, 70, 74), "100 %");
}

TEST(MonthlyMaintenance, WaitsUntilNoOtherPcHasAFileOpenBeforeItsRename) {
  MonthEnd m;
  test::TestRun& t = m.t;
  t.WriteFile("FMPRODIX.ARQ", test::EntryFile({4, 0, 7, 0}));
  auto otherPc = t.files.Open("FMPRODIX.ARQ", 2, ShareMode::Shared);
  bool renamedWhileOpen = false;
  // Runs at each pause of the wait. The other PC lets go during the second one, so exactly two
  // pauses are expected, and an .ANT file seen at either would mean the rename did not wait.
  t.console.onPause = [&](int pause) {
    renamedWhileOpen = renamedWhileOpen || t.FileExists("FMPRODIX.ANT");
    if (pause == 2) otherPc.reset();
  };
  m.RunMaintenance();
  EXPECT_EQ(t.console.pauses, 2);
  EXPECT_FALSE(renamedWhileOpen);
  ASSERT_FALSE(t.console.snapshots.empty());
  EXPECT_NE(t.console.snapshots.back().RowText(23).find("Acesso bloqueado. Aguarde..."),
            std::string::npos);
  EXPECT_EQ(m.Entries("FMPRODIX.ARQ"), (std::vector<std::int16_t>{4, 0, 7}));
  EXPECT_EQ(m.Entries("FMPRODIX.ANT"), (std::vector<std::int16_t>{4, 0, 7, 0}));
}

// The rename to .ANT never overwrites: the name is already taken, so the closing stops with an
// error and the older copy stays as it was.
TEST(MonthlyMaintenance, ACopyLeftFromAnotherMaintenanceEndsTheClosing) {
  MonthEnd m;
  test::TestRun& t = m.t;
  t.WriteFile("FMCLINDX.ANT", test::EntryFile({1}));
  t.WriteFile("FMPRODIX.ARQ", test::EntryFile({3, 0}));
  // The key that answers the error screen, without which the trap would have nothing to read.
  t.console.Wait(1).Type("x");
  EXPECT_THROW(m.RunMaintenance(), HandOff);
  EXPECT_NE(t.Row(22).find("Erro  58 ."), std::string::npos) << t.Row(22);
  EXPECT_EQ(t.ReadFile("FMCLINDX.ANT"), test::EntryFile({1}));
  // FMCLINDX is handled before FMPRODIX, so the stop leaves the second index with neither a copy
  // nor a change.
  EXPECT_FALSE(t.FileExists("FMPRODIX.ANT"));
  EXPECT_EQ(t.ReadFile("FMPRODIX.ARQ"), test::EntryFile({3, 0}));
}

// The whole closing of the last day of a year, from start-up to the hand-off.
TEST(MonthlyMaintenance, RunsInAClosingThatChangesTheMonth) {
  struct Case {
    const char *current, *keys;  // the next date with its questions
    bool runs;
  } cases[] = {
      {"31/12/98", "010199SS", true},
      {"15/06/98", "160698S", false},
  };
  for (const auto& c : cases) {
    test::TestRun t;
    test::ParamBuilder param;
    param.movementDate = c.current;
    t.WriteFile("FMPARAM.ARQ", param.Bytes());
    for (const char* name : {"FMVVISTA.AMV", "FMAVP.AMV", "FMCVP.AMV", "FMRECAVU.AMV",
                             "FMRECCON.AMV", "FMMOVINT.AMV", "FMTRANS.AMV", "FMENTRAD.AMV"})
      t.WriteFile(name, {});
    test::ProductBuilder product;
    product.stock1 = 3;
    product.stock2 = 2;
    product.unitValue = 1.5;
    product.factorCode = '2';
    product.monthCount = 9;
    t.WriteFile("FMPROD.ARQ", test::ProductFile({product}));
    t.WriteFile("FMPRODIX.ARQ", test::EntryFile({1, 0, 0}));
    // Fourteen items with two 8-byte totals each, all set to 100. The change to 1999 clears both,
    // which is why the whole file is expected to be zero; a change of month alone would clear only
    // one of each pair.
    test::Bytes totals(14 * 16);
    for (std::size_t i = 0; i < totals.size(); i += 8) codec::PutF64(totals, i, 100);
    t.WriteFile("FMESTAT.ARQ", totals);
    // The network warning, no backup, the date, no count sheet, the printer,
    // the paper good.
    t.console.Type("SN").Type(c.keys).Key(FakeConsole::kEnter).Key(FakeConsole::kEnter);
    t.console.Wait(1).Key("S");  // once "IMPRESSAO OK?" is shown

    EXPECT_EQ(t.RunToHandOff(), "ZEDAZO") << c.current;
    // Keys left over would mean that a question the script answers was not asked.
    EXPECT_EQ(t.console.KeysLeft(), 0u) << c.current;
    ProductRecord after = ProductRecord::Decode(t.ReadFile("FMPROD.ARQ"));
    EXPECT_EQ(after.MonthCount, c.runs ? 0 : 9) << c.current;
    EXPECT_EQ(t.ReadFile("FMPRODIX.ARQ"),
              c.runs ? test::EntryFile({1}) : test::EntryFile({1, 0, 0}))
        << c.current;
    EXPECT_EQ(t.ReadFile("FMESTAT.ARQ"), c.runs ? test::Bytes(14 * 16, 0) : totals) << c.current;
    EXPECT_EQ(t.FileExists("fmhistum.arq"), c.runs) << c.current;
    if (c.runs) {
      // (3 + 2) * 1.5 = 7.5, times 1.1 for factor code '2', gives 8.25: the value worked out by
      // the maintenance reaches the month's financial record.
      EXPECT_DOUBLE_EQ(FinMonthRecord::Decode(t.ReadFile("FMFINMES.ARQ")).MonthStockValue, 8.25);
    }
    // MonthlyMaintenance itself leaves its .ANT copies on disk, so finding none here shows that
    // the closing removes them before the hand-off. Otherwise the next month's renames would meet
    // them and stop.
    EXPECT_TRUE(t.files.Find("*.ANT").empty()) << c.current;
  }
}

}  // namespace
}  // namespace fm
