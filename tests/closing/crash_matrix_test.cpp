// A whole month-end closing of a small pharmacy with pending quotes in both
// front-end files, stopped at every operation from the first change of any
// file (the quote compaction) to the hand-off, the safety archive's own steps
// among them: by a power cut, the disk left in either order a journalling
// file system can leave it, on a local disk and on a network share, and by
// each kind of fault, once and from then on. What the disk holds after a cut
// is what the host's own flushes made durable. Whatever the stop, nothing is
// lost:
//  - no pending quote is ever lost, and once the compaction is flushed none
//    is there twice;
//  - the safety archive is whole (yesterday's or the closing's; the
//    closing's once finished), and so is every kept archive, the day's there
//    once kept;
//  - when the movement date is still the closed day and no mark says a
//    maintenance began, no data file changed;
//  - when a mark is there, the next start is refused, `fmencmov --restore`
//    brings every data file back byte for byte, and a closing made then
//    leaves what an uninterrupted one leaves, its printout included;
//  - when the date moved on, the next start is accepted, no previous version
//    or movement file of that closing is left, and every rebuilt file is the
//    one an uninterrupted closing writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "closing/crash_fixture.h"
#include "platform/dos_error.h"

namespace fm {
namespace {

using namespace crash;

struct Cut {
  const char* name;
  Disk disk;
  Order order;
};

class CrashMatrixCuts : public ::testing::TestWithParam<Cut> {};

TEST_P(CrashMatrixCuts, EveryPowerCutLeavesTheDataWholeOrRestorable) {
  const Cut& cut = GetParam();
  const Reference& reference = Uninterrupted(cut.disk);
  ASSERT_GT(reference.lastOperation, reference.firstChange);
  int cuts = 0;
  for (std::int64_t k = reference.firstChange; k <= reference.lastOperation; ++k) {
    test::TestRun t(kInMemory);
    Pharmacy(t);
    CrashDisk disk(t, cut.disk);
    disk.fs.CutPowerAt(k);
    CountingConsole console(disk.fs);
    const Closed closed = Close(t, disk, console);
    if (!closed.cut) continue;  // the closing ended before: nothing to cut
    ++cuts;
    disk.fs.RestoreDurableState(cut.order, static_cast<std::uint64_t>(k));
    ExpectNothingLost(t, reference, closed, k,
                      std::string(cut.name) + " cut at operation " + std::to_string(k));
    if (HasFailure()) break;
  }
  // And the power failing after the hand-off, before the system wrote out
  // what it still held.
  {
    test::TestRun t(kInMemory);
    Pharmacy(t);
    CrashDisk disk(t, cut.disk);
    CountingConsole console(disk.fs);
    const Closed closed = Close(t, disk, console);
    ASSERT_FALSE(closed.cut);
    disk.fs.RestoreDurableState(cut.order, 1);
    ExpectNothingLost(t, reference, closed, 0, std::string(cut.name) + " cut after the hand-off",
                      true);
  }
  EXPECT_GT(cuts, 0);
  std::printf(
      "[ crash matrix ] %s: %d power cuts (operations %lld to %lld); %d moved on, %d "
      "unchanged, %d restored and closed again alike\n",
      cut.name, cuts, static_cast<long long>(reference.firstChange),
      static_cast<long long>(reference.lastOperation), outcomes.movedOn, outcomes.unchanged,
      outcomes.restored);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, CrashMatrixCuts,
    ::testing::Values(Cut{"DataFirst", Disk::Local, Order::DataFirst},
                      Cut{"MetadataFirst", Disk::Local, Order::MetadataFirst},
                      Cut{"ShareDataFirst", Disk::Share, Order::DataFirst},
                      Cut{"ShareMetadataFirst", Disk::Share, Order::MetadataFirst}),
    [](const ::testing::TestParamInfo<Cut>& info) { return std::string(info.param.name); });

// The same cuts, from the first sale on, with sales another PC records after
// the movement pass: each sale made is in the new day's file once the date
// moved on, and otherwise kept by the restore (the archive does not hold it)
// and counted by the day closed again; never in neither file, never in both.
// A cut while the other PC itself writes is its own loss, and not looked at.
class CrashMatrixSales : public ::testing::TestWithParam<Cut> {};

TEST_P(CrashMatrixSales, ASaleAfterThePassIsInTheOldFileOrTheNewOneAndNeverInBoth) {
  const Cut& cut = GetParam();
  const Reference& reference = Uninterrupted(cut.disk, /*salesAfterThePass=*/true);
  ASSERT_GT(reference.firstSale, reference.firstChange);
  ASSERT_EQ(reference.after.count("FMVVISTA.AMV") + reference.after.count("FMVPRAVU.AMV"), 2u);
  int cuts = 0, duringASale = 0;
  for (std::int64_t k = reference.firstSale; k <= reference.lastOperation; ++k) {
    test::TestRun t(kInMemory);
    Pharmacy(t);
    CrashDisk disk(t, cut.disk);
    disk.fs.CutPowerAt(k);
    CountingConsole console(disk.fs);
    SalesAfterThePass sales;
    const Closed closed = Close(t, disk, console, &sales);
    if (!closed.cut) continue;
    if (sales.cutDuringOne) {
      ++duringASale;
      continue;
    }
    ++cuts;
    disk.fs.RestoreDurableState(cut.order, static_cast<std::uint64_t>(k));
    ExpectNothingLost(t, reference, closed, k,
                      std::string(cut.name) + " cut at operation " + std::to_string(k), false,
                      &sales);
    if (HasFailure()) break;
  }
  {
    test::TestRun t(kInMemory);
    Pharmacy(t);
    CrashDisk disk(t, cut.disk);
    CountingConsole console(disk.fs);
    SalesAfterThePass sales;
    const Closed closed = Close(t, disk, console, &sales);
    ASSERT_FALSE(closed.cut);
    disk.fs.RestoreDurableState(cut.order, 1);
    ExpectNothingLost(t, reference, closed, 0, std::string(cut.name) + " cut after the hand-off",
                      true, &sales);
  }
  EXPECT_GT(cuts, 0);
  std::printf(
      "[ crash matrix ] %s with sales after the pass: %d power cuts (operations %lld to %lld, "
      "%d more during the other PC's own writes); %d moved on, %d unchanged, %d restored and "
      "closed again alike\n",
      cut.name, cuts, static_cast<long long>(reference.firstSale),
      static_cast<long long>(reference.lastOperation), duringASale, outcomes.movedOn,
      outcomes.unchanged, outcomes.restored);
}

INSTANTIATE_TEST_SUITE_P(Orders, CrashMatrixSales,
                         ::testing::Values(Cut{"DataFirst", Disk::Local, Order::DataFirst},
                                           Cut{"MetadataFirst", Disk::Local, Order::MetadataFirst}),
                         [](const ::testing::TestParamInfo<Cut>& info) {
                           return std::string(info.param.name);
                         });

struct FaultKind {
  const char* name;
  int number;
  bool fromThenOn;
};

class CrashMatrixFaults : public ::testing::TestWithParam<FaultKind> {};

TEST_P(CrashMatrixFaults, AtEveryOperationLeaveTheDataWholeOrRestorable) {
  const Reference& reference = Uninterrupted(Disk::Local);
  const FaultKind& kind = GetParam();
  int injected = 0;
  for (std::int64_t k = reference.firstChange; k <= reference.lastOperation; ++k) {
    test::TestRun t(kInMemory);
    Pharmacy(t);
    CrashDisk disk(t, Disk::Local);
    disk.fs.FailAt(k, kind.number, kind.fromThenOn);
    CountingConsole console(disk.fs);
    const std::string what = std::string(kind.name) + " at operation " + std::to_string(k);
    Closed closed;
    try {
      closed = Close(t, disk, console);
    } catch (const std::exception& e) {
      ADD_FAILURE() << what << ": " << e.what();
      return;
    }
    if (disk.fs.Injected() == 0) continue;
    ++injected;
    ExpectNothingLost(t, reference, closed, k, what);
    if (HasFailure()) return;
  }
  EXPECT_GT(injected, 0);
  std::printf(
      "[ crash matrix ] %s: %d faults injected; %d moved on, %d unchanged, %d restored "
      "and closed again alike\n",
      kind.name, injected, outcomes.movedOn, outcomes.unchanged, outcomes.restored);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CrashMatrixFaults,
    ::testing::Values(
        FaultKind{"disk full", dos::kDiskFull, false},
        FaultKind{"disk full for good", dos::kDiskFull, true},
        FaultKind{"device I/O", dos::kDeviceIo, false},
        FaultKind{"device I/O for good", dos::kDeviceIo, true},
        FaultKind{"lock held", dos::kPermissionDenied, false},
        FaultKind{"short write", FaultyFileSystem::kShortWrite, false},
        FaultKind{"rename reported failed", FaultyFileSystem::kRenameDoneButFailed, false},
        FaultKind{"rename reported not found", FaultyFileSystem::kRenameDoneButNotFound, false},
        FaultKind{"rename reported existing", FaultyFileSystem::kRenameDoneButExists, false},
        FaultKind{"delete reported not found", FaultyFileSystem::kDeleteDoneButNotFound, false}),
    [](const ::testing::TestParamInfo<FaultKind>& info) {
      std::string name;
      for (const char* c = info.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

}  // namespace
}  // namespace fm
