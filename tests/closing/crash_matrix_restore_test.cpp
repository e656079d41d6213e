// The support's restore of a stopped closing, itself cut by a power cut at
// each of its operations, in both orders: run again, it completes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "closing/crash_fixture.h"
#include "platform/dos_error.h"
#include "platform/record_cache.h"

namespace fm {
namespace {

using namespace crash;
using test::DataFiles;
using test::MovementDate;

// The restore of a stopped closing (the data directory `state`), cut at
// each of its own operations in both orders: run again, it completes, and
// leaves `expected`.
void ExpectEveryCutOfTheRestoreToComplete(const std::vector<std::pair<std::string, Bytes>>& state,
                                          const test::Files& expected, const std::string& name) {
  auto layOut = [&](test::TestRun& t) {
    for (const auto& [path, bytes] : state) {
      std::filesystem::create_directories((t.temp.path() / path).parent_path());
      std::ofstream(t.temp.path() / path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
  };
  std::int64_t operations = 0;
  {
    test::TestRun t(kInMemory);
    layOut(t);
    FaultyFileSystem fs(t.hostFiles, {t.dataDir});
    RecordCache files(fs);
    ASSERT_EQ(Restore(t, files), 0);
    operations = fs.Operations();
    ASSERT_EQ(DataFiles(t), expected);
  }
  int cuts = 0;
  for (Order order : {Order::DataFirst, Order::MetadataFirst}) {
    for (std::int64_t k = 1; k <= operations; ++k) {
      const std::string what =
          std::string(order == Order::DataFirst ? "data first" : "metadata first") +
          ", restore cut at operation " + std::to_string(k);
      test::TestRun t(kInMemory);
      layOut(t);
      FaultyFileSystem fs(t.hostFiles, {t.dataDir});
      fs.CutPowerAt(k);
      {
        RecordCache files(fs);
        try {
          Restore(t, files);
        } catch (const PowerCut&) {
        }
      }
      if (fs.Injected() == 0) continue;
      ++cuts;
      fs.RestoreDurableState(order, static_cast<std::uint64_t>(k));
      // Run again it completes, or there is nothing left to do: the cut fell
      // after the mark was moved aside, the last step.
      std::string said;
      const int status = Restore(t, t.files, &said);
      EXPECT_TRUE(status == 0 || (status == 1 && !t.FileExists("FMENCMOV.ANT")))
          << what << ": run again: " << said;
      EXPECT_EQ(DataFiles(t), expected) << what;
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(cuts, 0);
  std::printf("[ crash matrix ] restore %s: %d power cuts, each run again to the end\n",
              name.c_str(), cuts);
}

// A closing stopped in its daily maintenance.
TEST(CrashMatrixRestore, ACutAnywhereInTheRestoreLeavesItToBeRunAgain) {
  const Reference& reference = Uninterrupted();
  // Disk full for good from the middle of the maintenance on (the first
  // rename of an agreement's entries).
  test::TestRun t(kInMemory);
  Pharmacy(t);
  {
    CrashDisk disk(t, Disk::Local);
    disk.fs.FailAt((reference.firstChange + reference.lastOperation) * 3 / 4, dos::kDiskFull, true);
    CountingConsole console(disk.fs);
    Close(t, disk, console);
  }
  ASSERT_TRUE(t.FileExists("FMENCMOV.ANT"));
  ExpectEveryCutOfTheRestoreToComplete(t.Snapshot(), reference.before, "in the maintenance");
}

// A closing with sales after the pass, stopped at the last moment before
// the date moves on: the sales are the new day's files, which the restore
// keeps after the day's records, once, however often it is cut.
TEST(CrashMatrixRestore, ACutAnywhereInTheRestoreKeepsTheSalesMovedOn) {
  const Reference& reference = Uninterrupted(Disk::Local, /*salesAfterThePass=*/true);
  for (std::int64_t k = reference.lastOperation; k > reference.firstSale; --k) {
    test::TestRun t(kInMemory);
    Pharmacy(t);
    SalesAfterThePass sales;
    {
      CrashDisk disk(t, Disk::Local);
      disk.fs.FailAt(k, dos::kDiskFull, true);
      CountingConsole console(disk.fs);
      Close(t, disk, console, &sales);
    }
    if (MovementDate(t) != test::kClosedDay) continue;
    ASSERT_TRUE(t.FileExists("FMENCMOV.ANT"));
    ASSERT_EQ(sales.made, kSalesAfterThePass);
    ASSERT_EQ(t.ReadFile("FMVVISTA.AMV"), WithSales({{"FMVVISTA.AMV", {}}}, 1)["FMVVISTA.AMV"]);
    ExpectEveryCutOfTheRestoreToComplete(t.Snapshot(), WithSales(reference.before, 2),
                                         "of the sales moved on");
    return;
  }
  FAIL() << "no stop before the new date";
}

}  // namespace
}  // namespace fm
