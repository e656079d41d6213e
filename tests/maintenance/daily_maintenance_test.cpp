/*
 * Runs the daily maintenance on the files of a test run and compares the results byte by byte. The
 * merge takes the previous entry file and the day's movements, keeps entries with a positive mark,
 * writes them in order of decoded code, and leaves the old file under its .ANT name. Walk-in
 * entries and live agreements are merged alike but add to separate totals. LoadStatistics comes
 * before DailyMaintenance in each test that runs it, since the maintenance writes the statistics
 * back. Other tests wrap the console or the file system to observe locks, renames and progress
 * while the run is under way.
 */
#include "maintenance/daily_maintenance.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "files/byte_codec.h"
#include "files/slots.h"
#include "files/stat_file.h"
#include "files/stored_number.h"
#include "fixtures/receivable_builders.h"
#include "fixtures/test_run.h"
#include "hand_off.h"
#include "platform/fake/forwarding_file_system.h"

namespace fm {
namespace {

using test::Bytes;
using test::EntryBuilder;

constexpr int kWalkIn = ReceivableRecord::kLength;
constexpr int kAgreement = AgreementEntryRecord::kLength;

// Every entry of a fixture gets its own filler, so an entry written from the
// wrong source or record shows in the bytes.
std::vector<EntryBuilder> Entries(std::vector<std::pair<std::int16_t, std::int16_t>> codeAndMark,
                                  std::uint8_t firstFiller) {
  std::vector<EntryBuilder> entries;
  for (auto [code, mark] : codeAndMark) {
    // The filler rises by one per entry, so callers start their sources far apart (0x10 and 0x80,
    // say) to keep the ranges from meeting. The number derived from it moves by 0.5: filler 0x10
    // gives 18.0, the next 18.5.
    auto filler = static_cast<std::uint8_t>(firstFiller + entries.size());
    entries.push_back({code, mark, 10.0 + filler * 0.5, filler});
  }
  return entries;
}

// Reads the amount as a double at byte 13 of each record. The loop condition leaves out a last
// piece shorter than a record, and an empty file sums to 0.
double SumOfAmounts(const Bytes& file, int length) {
  double sum = 0;
  for (std::size_t at = 0; at + length <= file.size(); at += length)
    sum += codec::GetF64(std::span(file).subspan(at), 13);
  return sum;
}

class DailyMaintenanceTest : public ::testing::Test {
 protected:
  DailyMaintenanceTest() { LoadStatistics(run); }

  test::TestRun t;
  fm::Run& run = t.run;
};

// In the first case marks 0, -3 and -1 drop out while 1, 2 and 5 stay, which leaves codes 3, 5, 8
// and 12, hence m4, p1, m2, p4. At equal codes the source decides first, then the position in the
// file.
TEST(DailyMaintenance, WalkInEntriesAreMergedInKeyOrderWithoutClosedOnes) {
  // Sources are written as "p<i>" (previous version, record i) and "m<i>"
  // (movement file, record i), from 1.
  struct Case {
    const char* name;
    std::vector<std::pair<std::int16_t, std::int16_t>> previous, movements;
    std::vector<std::string> expected;
  } cases[] = {
      {"closed entries of both sources are dropped",
       {{5, 1}, {7, 0}, {9, -3}, {12, 2}},
       {{6, 0}, {8, 1}, {10, -1}, {3, 5}},
       {"m4", "p1", "m2", "p4"}},
      {"previous entries come before the day's at equal codes; the day's keep their order",
       {{10, 1}, {10, 1}, {20, 1}},
       {{20, 1}, {10, 1}, {10, 1}, {5, 1}, {10, 1}},
       {"m4", "p1", "p2", "m2", "m3", "m5", "p3", "m1"}},
      {"codes are compared decoded: a stored -1 is 32501, after 32500",
       {{100, 1}, {32500, 1}, {-1, 1}},
       {{-1, 1}, {32500, 1}, {32767, 1}, {0, 1}, {-32768, 1}},
       {"m4", "p1", "p2", "m2", "p3", "m1", "m3", "m5"}},
      {"no movements: the open previous entries are copied",
       {{3, 1}, {4, 0}, {5, 1}},
       {},
       {"p1", "p3"}},
      {"no previous entries: the open movements are sorted in",
       {},
       {{9, 1}, {2, 1}, {4, 0}},
       {"m2", "m1"}},
      {"nothing at all", {}, {}, {}},
  };
  for (const auto& c : cases) {
    // A new run for each case gives it its own files; a .ANT left by the case before would end the
    // next maintenance with an error.
    test::TestRun t;
    LoadStatistics(t.run);
    auto previous = Entries(c.previous, 0x10);
    auto movements = Entries(c.movements, 0x80);
    Bytes previousFile = test::EntryFile(previous, kWalkIn);
    Bytes movementFile = test::EntryFile(movements, kWalkIn);
    // An empty source is left without a file instead of getting one of length 0, so the cases with
    // no entries also cover absent files.
    if (!previous.empty()) t.WriteFile("FMCRAVUL.ARQ", previousFile);
    if (!movements.empty()) t.WriteFile("FMVPRAVU.AMV", movementFile);

    DailyMaintenance(t.run);

    Bytes expected;
    // The expected file is put together from the input bytes themselves, so a kept record must
    // come through unchanged in all its fields, not just in code and mark.
    for (const auto& tag : c.expected) {
      int n = std::stoi(tag.substr(1));
      auto record = test::RecordOf(tag[0] == 'p' ? previousFile : movementFile, kWalkIn, n);
      expected.insert(expected.end(), record.begin(), record.end());
    }
    Bytes written = t.ReadFile("FMCRAVUL.ARQ");
    EXPECT_EQ(written, expected) << c.name;
    EXPECT_EQ(t.ReadFile("FMCRAVUL.ANT"), previousFile) << c.name;
    // A day without walk-in movements leaves no movement file made for it.
    if (movements.empty()) {
      EXPECT_FALSE(t.FileExists("FMVPRAVU.AMV")) << c.name;
    } else {
      EXPECT_EQ(t.ReadFile("FMVPRAVU.AMV"), movementFile) << c.name;
    }
    // The total covers the kept entries alone; the amount of a dropped entry must not reach it.
    EXPECT_DOUBLE_EQ(t.run.daily.ReceivablesTotal, SumOfAmounts(expected, kWalkIn)) << c.name;
    EXPECT_EQ(t.run.daily.AgreementsTotal, 0) << c.name;
  }
}

TEST_F(DailyMaintenanceTest, LiveAgreementsAreMergedAndDeletedOnesLeftAlone) {
  t.WriteFile("FMCONV.ARQ", test::AgreementFile({{100.5, ' '}, {999, 'X'}, {7.25, 'x'}}));
  // Agreement 1 (FM00019) has entries and movements.
  auto previous = Entries({{4, 1}, {-5, 1}, {8, 0}}, 0x20);
  auto movements = Entries({{-5, 1}, {2, -2}, {1, 1}}, 0x90);
  Bytes previousFile = test::EntryFile(previous, kAgreement);
  Bytes movementFile = test::EntryFile(movements, kAgreement);
  t.WriteFile("FM00019.ARQ", previousFile);
  // Movement 2 has mark -2 and previous entry 3 has mark 0, so both drop out. What remains is code
  // 1, then 4, then the two stored -5, which decode above 4 and put the previous entry before the
  // movement.
  t.WriteFile("FM00019.AMV", movementFile);
  // Agreement 2 (FM00027) is deleted: its files must stay as they are.
  Bytes deletedEntries = test::EntryFile(Entries({{3, 0}, {1, 1}}, 0x40), kAgreement);
  Bytes deletedMovements = test::EntryFile(Entries({{2, 1}}, 0x50), kAgreement);
  t.WriteFile("FM00027.ARQ", deletedEntries);
  t.WriteFile("FM00027.AMV", deletedMovements);
  // Agreement 3 (FM00035) is live ("x" is not "X") and has no file at all.
  Bytes conv = t.ReadFile("FMCONV.ARQ");

  DailyMaintenance(run);

  Bytes expected;
  for (auto [file, n] :
       {std::pair{&movementFile, 3}, {&previousFile, 1}, {&previousFile, 2}, {&movementFile, 1}}) {
    auto record = test::RecordOf(*file, kAgreement, n);
    expected.insert(expected.end(), record.begin(), record.end());
  }
  EXPECT_EQ(t.ReadFile("FM00019.ARQ"), expected);
  EXPECT_EQ(t.ReadFile("FM00019.ANT"), previousFile);
  EXPECT_EQ(t.ReadFile("FM00019.AMV"), movementFile);

  EXPECT_EQ(t.ReadFile("FM00027.ARQ"), deletedEntries);
  EXPECT_EQ(t.ReadFile("FM00027.AMV"), deletedMovements);
  EXPECT_FALSE(t.FileExists("FM00027.ANT"));

  // The live agreement without files still ends with an empty entry file and an empty .ANT, so a
  // missing file is treated as one with no entries.
  EXPECT_EQ(t.ReadFile("FM00035.ARQ"), Bytes{});
  EXPECT_EQ(t.ReadFile("FM00035.ANT"), Bytes{});

  // The agreements' own amounts count along with their entries: 100.5 and 7.25 are added, and the
  // deleted agreement's 999 is not.
  EXPECT_DOUBLE_EQ(run.daily.AgreementsTotal, 100.5 + 7.25 + SumOfAmounts(expected, kAgreement));
  EXPECT_EQ(run.daily.ReceivablesTotal, 0);
  EXPECT_EQ(t.ReadFile("FMCONV.ARQ"), conv);

  // The agreement file is the one slot among these that stays open after the maintenance; code
  // that runs next finds it so.
  EXPECT_TRUE(SlotIsOpen(run, slot::kAgreements));
  for (int s : {slot::kProduct, slot::kMovement, slot::kAccount, slot::kWalkInPrevious,
                slot::kAgreementPrevious, slot::kStatistics})
    EXPECT_FALSE(SlotIsOpen(run, s)) << "slot " << s;
}

// Both totals are added to, not reset. The starting values differ so that an amount added to the
// wrong total shows. The walk-in entry with mark 0 is dropped, which is why one record is left in
// the file.
TEST_F(DailyMaintenanceTest, TotalsAddToWhatTheRunHeldAlready) {
  run.daily.ReceivablesTotal = 1000;
  run.daily.AgreementsTotal = 2000;
  t.WriteFile("FMCRAVUL.ARQ", test::EntryFile(Entries({{1, 1}, {2, 0}}, 0x10), kWalkIn));
  t.WriteFile("FMCONV.ARQ", test::AgreementFile({{50, ' '}}));
  t.WriteFile("FM00019.AMV", test::EntryFile(Entries({{1, 1}}, 0x30), kAgreement));

  DailyMaintenance(run);

  EXPECT_DOUBLE_EQ(run.daily.ReceivablesTotal,
                   1000 + SumOfAmounts(t.ReadFile("FMCRAVUL.ARQ"), kWalkIn));
  EXPECT_DOUBLE_EQ(run.daily.AgreementsTotal,
                   2000 + 50 + SumOfAmounts(t.ReadFile("FM00019.ARQ"), kAgreement));
  EXPECT_EQ(t.ReadFile("FMCRAVUL.ARQ").size(), std::size_t(kWalkIn));
}

// Records are 16 bytes and numbered from 1, so item k starts at (k - 1) * 16: item 3 has 30.5 at
// byte 32 and 300.25 at byte 40. Records 15 to 20, from byte 224 on, must keep the pattern written
// here.
TEST_F(DailyMaintenanceTest, StatisticsWriteBackTouchesRecordsOneToFourteenOnly) {
  Bytes before(20 * 16);
  for (std::size_t i = 0; i < before.size(); ++i) before[i] = static_cast<std::uint8_t>(i * 13);
  t.WriteFile("FMESTAT.ARQ", before);
  // Loads again because the fixture loaded before this file was written. The totals are then
  // replaced in memory, so the values found afterwards can only come from the write back.
  LoadStatistics(run);
  for (int k = 1; k <= 14; ++k) {
    run.stats.StatTotals[k][1] = -1;  // the day is not stored
    run.stats.StatTotals[k][2] = k * 10 + 0.5;
    run.stats.StatTotals[k][3] = k * 100 + 0.25;
  }
  // Opened on purpose, so that the check at the end shows the maintenance closing a slot that was
  // in use before it started.
  OpenSlot(run, slot::kProduct, "FMPROD.ARQ", 1);

  DailyMaintenance(run);

  Bytes after = t.ReadFile("FMESTAT.ARQ");
  ASSERT_EQ(after.size(), before.size());
  for (int k = 1; k <= 14; ++k) {
    auto record = std::span(after).subspan((k - 1) * 16, 16);
    EXPECT_EQ(codec::GetF64(record, 0), k * 10 + 0.5) << "item " << k;
    EXPECT_EQ(codec::GetF64(record, 8), k * 100 + 0.25) << "item " << k;
  }
  EXPECT_EQ(Bytes(after.begin() + 14 * 16, after.end()),
            Bytes(before.begin() + 14 * 16, before.end()));
  EXPECT_FALSE(SlotIsOpen(run, slot::kStatistics));
  EXPECT_FALSE(SlotIsOpen(run, slot::kProduct));
}

TEST_F(DailyMaintenanceTest, StatusMessageStaysBesideTheProgress) {
  t.WriteFile("FMVPRAVU.AMV", test::EntryFile(Entries({{1, 1}}, 0x10), kWalkIn));
  DailyMaintenance(run);
  EXPECT_EQ(run.screen.StatusText, "Manutencao de arquivos. NAO INTERROMPA. Aguarde...");
  // The message fills columns 8 to 57, counted from 0, and the progress field columns 69 to 73; a
  // longer message could run into the field.
  EXPECT_EQ(t.Row(23).substr(8, run.screen.StatusText.size()), run.screen.StatusText);
  EXPECT_EQ(t.Row(23).substr(69, 5), "100 %");
  EXPECT_FALSE(t.console.Screen().CursorVisible());
}

// Keeps the progress field at every push of the screen, which the
// maintenance does after each change of the progress display (an unchanged
// percentage is not drawn again).
class ProgressConsole : public FakeConsole {
 public:
  // Records the field in place of showing the screen, so the list holds one text per push, in
  // order.
  void Refresh() override { progress.push_back(Screen().RowText(23).substr(69, 5)); }
  std::vector<std::string> progress;
};

// The daily maintenance of two walk-in entries and three movements, its
// progress watched by `console`.
void MaintainWatched(test::TestRun& t, ProgressConsole& console) {
  // Only the console is replaced; the files are still those of t, so they can be written through t
  // and read by the watched run.
  Platform platform = t.platform.With(console);
  fm::Run watched(platform);
  LoadStatistics(watched);
  t.WriteFile("FMCRAVUL.ARQ", test::EntryFile(Entries({{50, 1}, {60, 1}}, 0x10), kWalkIn));
  t.WriteFile("FMVPRAVU.AMV", test::EntryFile(Entries({{3, 1}, {1, 1}, {2, 1}}, 0x80), kWalkIn));
  DailyMaintenance(watched);
}

// Two of three reads 67, so percentages are rounded, not cut. Movement codes 3, 1 and 2 all lie
// below the first previous code, 50, which keeps the merge at 50 % for three records, and that is
// drawn once.
TEST_F(DailyMaintenanceTest, ProgressFollowsTheFileBeingWalked) {
  ProgressConsole console;
  MaintainWatched(t, console);

  // The key table of the 3 movements, the 3 movements merged before the
  // first previous entry (all at 1 of 2), then the previous version's tail.
  std::vector<std::string> expected = {" 33 %", " 67 %", "100 %", " 50 %", "100 %"};
  EXPECT_EQ(console.progress, expected);
}

// A terminal that cannot show the screen again yet: a percentage is drawn
// only when it can, and the last one of each loop always.
TEST_F(DailyMaintenanceTest, ProgressIsDrawnNoMoreOftenThanItCanBeShown) {
  struct Busy : ProgressConsole {
    bool RefreshDue() override { return false; }
  } console;
  MaintainWatched(t, console);

  // Both loops end at 100 %, yet it appears once: the 50 % between them was not drawn, so the
  // second 100 % is no change to the display.
  EXPECT_EQ(console.progress, std::vector<std::string>{"100 %"});
}

// The other PC holds the whole file locked until the first pause, where the callback lets it go.
// Exactly one pause means that the maintenance waited once and then got through, without reporting
// an error.
TEST_F(DailyMaintenanceTest, MovementFileLockedByAnotherPcIsWaitedFor) {
  Bytes movements = test::EntryFile(Entries({{1, 1}}, 0x10), kWalkIn);
  t.WriteFile("FMVPRAVU.AMV", movements);
  auto otherPc = t.files.Open("FMVPRAVU.AMV", kWalkIn, ShareMode::Shared);
  otherPc->LockWhole();
  t.console.onPause = [&](int) { otherPc->UnlockWhole(); };

  DailyMaintenance(run);

  EXPECT_EQ(t.console.pauses, 1);
  EXPECT_EQ(t.ReadFile("FMCRAVUL.ARQ"), movements);
}

// Here the other PC holds no lock; having the file open is enough to make the maintenance wait.
// The handle is closed at the second pause, and each pause checks whether the .ANT name has
// appeared too early.
TEST_F(DailyMaintenanceTest, AnEntryFileAnotherPcHasOpenIsNotMovedAsideUntilItIsClosed) {
  Bytes entries = test::EntryFile(Entries({{5, 1}}, 0x10), kWalkIn);
  t.WriteFile("FMCRAVUL.ARQ", entries);
  auto otherPc = t.files.Open("FMCRAVUL.ARQ", kWalkIn, ShareMode::Shared);
  bool renamedWhileOpen = false;
  t.console.onPause = [&](int pause) {
    renamedWhileOpen = renamedWhileOpen || t.FileExists("FMCRAVUL.ANT");
    if (pause == 2) otherPc.reset();
  };

  DailyMaintenance(run);

  EXPECT_EQ(t.console.pauses, 2);
  EXPECT_FALSE(renamedWhileOpen);
  EXPECT_EQ(t.ReadFile("FMCRAVUL.ANT"), entries);
  EXPECT_EQ(t.ReadFile("FMCRAVUL.ARQ"), entries);
}

// Another PC appends a walk-in record to `name` just before the closing's
// lock on that file takes hold.
class AppendBeforeTheLock : public ForwardingFileSystem {
 public:
  AppendBeforeTheLock(FileSystem& real, std::string name, Bytes record)
      : ForwardingFileSystem(real), name_(std::move(name)), record_(std::move(record)) {}
  std::unique_ptr<RecordFile> Open(const std::string& name, int recordLength, ShareMode mode,
                                   bool keepAcrossExec) override {
    auto file = real_.Open(name, recordLength, mode, keepAcrossExec);
    if (name != name_) return file;
    // The Appender keeps references, so it is given the members name_ and record_, not the
    // parameter name, which may be gone by the time the lock is taken. This file system must
    // therefore outlive the files it opens.
    return std::make_unique<Appender>(std::move(file), real_, name_, record_);
  }

 private:
  struct Appender : ForwardingRecordFile {
    Appender(std::unique_ptr<RecordFile> file, FileSystem& real, const std::string& name,
             const Bytes& record)
        : ForwardingRecordFile(std::move(file)), real(real), name(name), record(record) {}
    // Appends through a second handle on the real file system and closes it before locking, so the
    // record is already in the file when the lock takes hold. A record count read before the lock
    // would be one too low.
    void LockWhole() override {
      auto otherPc = real.Open(name, kWalkIn, ShareMode::Shared);
      otherPc->Write(otherPc->RecordCount() + 1, record);
      otherPc->Close();
      ForwardingRecordFile::LockWhole();
    }
    FileSystem& real;
    const std::string& name;
    const Bytes& record;
  };
  std::string name_;
  Bytes record_;
};

// The movement file and the rebuilt entry file alike: what another PC adds
// before the lock is neither lost nor written over; it comes first, as it
// reached the file first.
TEST_F(DailyMaintenanceTest, ARecordAppendedBeforeTheLockIsKept) {
  for (const char* appendedTo : {kWalkInMovementFileName, "FMCRAVUL.ARQ"}) {
    SCOPED_TRACE(appendedTo);
    test::TestRun fresh;
    fresh.WriteFile("FMVPRAVU.AMV", test::EntryFile(Entries({{4, 1}}, 0x10), kWalkIn));
    // The late record has code 2 and the day's movement code 4. Even where it is added behind the
    // movement in the same file, sorting brings it out first, so both rounds expect the same
    // result.
    const Bytes late = test::EntryFile(Entries({{2, 1}}, 0x40), kWalkIn);
    AppendBeforeTheLock files(fresh.files, appendedTo, late);
    Platform platform = fresh.platform.With(files);
    fm::Run watched(platform);
    LoadStatistics(watched);

    DailyMaintenance(watched);

    Bytes expected = late;
    Bytes first = test::EntryFile(Entries({{4, 1}}, 0x10), kWalkIn);
    expected.insert(expected.end(), first.begin(), first.end());
    EXPECT_EQ(fresh.ReadFile("FMCRAVUL.ARQ"), expected);
  }
}

// Tries, at the rename of an entry file to its .ANT name, whether another PC
// could open it then.
class OpenAtTheRename : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  // The probe closes its handle at once, since an open one would stand in the way of the rename
  // that follows. Permission denied is the expected answer; another error is passed on so that it
  // cannot pass for a refusal.
  void Rename(const std::string& from, const std::string& to) override {
    try {
      real_.Open(from, kWalkIn, ShareMode::Shared)->Close();
      openedBy.push_back(from);
    } catch (const DosError& e) {
      if (e.number != dos::kPermissionDenied) throw;
    }
    real_.Rename(from, to);
  }
  std::vector<std::string> openedBy;  // the files another PC opened at their rename
};

TEST_F(DailyMaintenanceTest, NoOtherPcCanOpenAnEntryFileAsItIsMovedAside) {
  t.WriteFile("FMCRAVUL.ARQ", test::EntryFile(Entries({{5, 1}}, 0x10), kWalkIn));
  t.WriteFile("FMCONV.ARQ", test::AgreementFile({{100}}));
  OpenAtTheRename files(t.files);
  Platform platform = t.platform.With(files);
  fm::Run watched(platform);
  LoadStatistics(watched);

  DailyMaintenance(watched);

  // An empty list would also result if no rename took place, so the two .ANT files are checked to
  // show that both did. FM00019 has no entry file beforehand, yet gets a .ANT as well.
  EXPECT_EQ(files.openedBy, std::vector<std::string>{});
  EXPECT_TRUE(t.FileExists("FMCRAVUL.ANT"));
  EXPECT_TRUE(t.FileExists("FM00019.ANT"));
}

// The older version must not be replaced, so the run stops with an error on the screen and leaves
// by throwing HandOff. The two files hold different codes, so a swap or an overwrite of either
// would show.
TEST_F(DailyMaintenanceTest, AnExistingPreviousVersionEndsTheRunAndKeepsBothFiles) {
  Bytes current = test::EntryFile(Entries({{1, 1}, {2, 1}}, 0x10), kWalkIn);
  Bytes older = test::EntryFile(Entries({{7, 1}}, 0x60), kWalkIn);
  t.WriteFile("FMCRAVUL.ARQ", current);
  t.WriteFile("FMCRAVUL.ANT", older);
  t.console.Wait(1).Type("x");

  EXPECT_THROW(DailyMaintenance(run), HandOff);

  EXPECT_NE(t.Row(22).find("Erro  58 "), std::string::npos) << t.Row(22);
  EXPECT_EQ(t.ReadFile("FMCRAVUL.ARQ"), current);
  EXPECT_EQ(t.ReadFile("FMCRAVUL.ANT"), older);
}

// The exchange sort with a shrinking bound that the suite's programs use.
void ExchangeSort(std::vector<KeyRow>& rows, std::int64_t n) {
  while (n > 1) {
    std::int64_t last = 0;
    for (std::int64_t j = 1; j <= n - 1; ++j) {
      if (rows[j].key > rows[j + 1].key) {
        std::swap(rows[j], rows[j + 1]);
        last = j;
      }
    }
    if (last == 0) return;
    n = last;
  }
}

// SortKeyTable must match the exchange sort row for row, including the order of equal keys. With 1
// distinct value that order is all there is to check; the sizes 0 and 1 cover tables with nothing
// to sort.
TEST_F(DailyMaintenanceTest, SortKeyTableGivesTheExchangeSortOrder) {
  std::mt19937 rng(7);
  for (int n : {0, 1, 2, 3, 17, 200, 2000}) {
    for (int distinct : {1, 4, 40, 65269}) {
      std::vector<KeyRow> rows(n + 1);
      rows[0] = {-123, -1};  // row 0 is not part of the table
      for (int k = 1; k <= n; ++k) {
        // For 65269 distinct values the shift gives stored numbers from -32768 to 32500, so keys
        // that decode from negative numbers are sorted too. The smaller ranges start at 0 and
        // produce many duplicates.
        int stored = static_cast<int>(rng() % distinct) - (distinct > 32768 ? 32768 : 0);
        // The record number is the row's starting position, so comparing it afterwards reveals two
        // equal keys that changed places.
        rows[k] = {DecodeStoredNumber(static_cast<std::int16_t>(stored)), k};
      }
      std::vector<KeyRow> expected = rows;
      ExchangeSort(expected, n);
      run.daily.KeyTable = rows;
      SortKeyTable(run.daily.KeyTable, n);
      ASSERT_EQ(run.daily.KeyTable.size(), expected.size());
      // Starts at row 0 so that the entry outside the table is also checked to be untouched.
      for (std::size_t k = 0; k < expected.size(); ++k) {
        ASSERT_EQ(run.daily.KeyTable[k].key, expected[k].key)
            << "n " << n << " distinct " << distinct << " row " << k;
        ASSERT_EQ(run.daily.KeyTable[k].record, expected[k].record)
            << "n " << n << " distinct " << distinct << " row " << k;
      }
    }
  }
}

}  // namespace
}  // namespace fm
