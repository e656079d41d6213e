// A whole month-end closing of a small pharmacy with pending quotes in both
// front-end files, stopped at every operation from the first change of any
// file (the quote compaction) to the hand-off: by a power cut, the disk left
// in either order a journalling file system can leave it, and by each kind
// of fault, once and from then on. Whatever the stop, nothing is lost:
//  - no pending quote is ever lost;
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
  Order order;
};

class CrashMatrixCuts : public ::testing::TestWithParam<Cut> {};

TEST_P(CrashMatrixCuts, EveryPowerCutLeavesTheDataWholeOrRestorable) {
  const Reference& reference = Uninterrupted();
  ASSERT_GT(reference.lastOperation, reference.firstChange);
  int cuts = 0;
  for (std::int64_t k = reference.firstChange; k <= reference.lastOperation; ++k) {
    test::TestRun t(kInMemory);
    Pharmacy(t);
    FaultyFileSystem fs(t.hostFiles, {t.dataDir, t.driveRoot / "FRENTE"});
    fs.CutPowerAt(k);
    CountingConsole console(fs);
    if (!Close(t, fs, console)) continue;  // the closing ended before: nothing to cut
    ++cuts;
    fs.RestoreDurableState(GetParam().order, static_cast<std::uint64_t>(k));
    ExpectNothingLost(t, std::string(GetParam().name) + " cut at operation " + std::to_string(k));
    if (HasFailure()) break;
  }
  // And the power failing after the hand-off, before the system wrote out
  // what it still held.
  {
    test::TestRun t(kInMemory);
    Pharmacy(t);
    FaultyFileSystem fs(t.hostFiles, {t.dataDir, t.driveRoot / "FRENTE"});
    CountingConsole console(fs);
    ASSERT_FALSE(Close(t, fs, console));
    fs.RestoreDurableState(GetParam().order, 1);
    ExpectNothingLost(t, std::string(GetParam().name) + " cut after the hand-off", true);
  }
  EXPECT_GT(cuts, 0);
  std::printf(
      "[ crash matrix ] %s: %d power cuts (operations %lld to %lld); %d moved on, %d "
      "unchanged, %d restored and closed again alike\n",
      GetParam().name, cuts, static_cast<long long>(reference.firstChange),
      static_cast<long long>(reference.lastOperation), outcomes.movedOn, outcomes.unchanged,
      outcomes.restored);
}

INSTANTIATE_TEST_SUITE_P(Orders, CrashMatrixCuts,
                         ::testing::Values(Cut{"DataFirst", Order::DataFirst},
                                           Cut{"MetadataFirst", Order::MetadataFirst}),
                         [](const ::testing::TestParamInfo<Cut>& info) {
                           return std::string(info.param.name);
                         });

// The same cuts, from the first sale on, with sales another PC records after
// the movement pass: each sale made is in the new day's file once the date
// moved on, and otherwise kept by the restore (the archive does not hold it)
// and counted by the day closed again; never in neither file, never in both.
// A cut while the other PC itself writes is its own loss, and not looked at.
class CrashMatrixSales : public ::testing::TestWithParam<Cut> {};

TEST_P(CrashMatrixSales, ASaleAfterThePassIsInTheOldFileOrTheNewOneAndNeverInBoth) {
  const Reference& reference = Uninterrupted(/*salesAfterThePass=*/true);
  ASSERT_GT(reference.firstSale, reference.firstChange);
  ASSERT_EQ(reference.after.count("FMVVISTA.AMV") + reference.after.count("FMVPRAVU.AMV"), 2u);
  int cuts = 0, duringASale = 0;
  for (std::int64_t k = reference.firstSale; k <= reference.lastOperation; ++k) {
    test::TestRun t(kInMemory);
    Pharmacy(t);
    FaultyFileSystem fs(t.hostFiles, {t.dataDir, t.driveRoot / "FRENTE"});
    fs.CutPowerAt(k);
    CountingConsole console(fs);
    SalesAfterThePass sales;
    if (!Close(t, fs, console, &sales)) continue;
    if (sales.cutDuringOne) {
      ++duringASale;
      continue;
    }
    ++cuts;
    fs.RestoreDurableState(GetParam().order, static_cast<std::uint64_t>(k));
    ExpectNothingLost(t, std::string(GetParam().name) + " cut at operation " + std::to_string(k),
                      false, &sales);
    if (HasFailure()) break;
  }
  {
    test::TestRun t(kInMemory);
    Pharmacy(t);
    FaultyFileSystem fs(t.hostFiles, {t.dataDir, t.driveRoot / "FRENTE"});
    CountingConsole console(fs);
    SalesAfterThePass sales;
    ASSERT_FALSE(Close(t, fs, console, &sales));
    fs.RestoreDurableState(GetParam().order, 1);
    ExpectNothingLost(t, std::string(GetParam().name) + " cut after the hand-off", true, &sales);
  }
  EXPECT_GT(cuts, 0);
  std::printf(
      "[ crash matrix ] %s with sales after the pass: %d power cuts (operations %lld to %lld, "
      "%d more during the other PC's own writes); %d moved on, %d unchanged, %d restored and "
      "closed again alike\n",
      GetParam().name, cuts, static_cast<long long>(reference.firstSale),
      static_cast<long long>(reference.lastOperation), duringASale, outcomes.movedOn,
      outcomes.unchanged, outcomes.restored);
}

INSTANTIATE_TEST_SUITE_P(Orders, CrashMatrixSales,
                         ::testing::Values(Cut{"DataFirst", Order::DataFirst},
                                           Cut{"MetadataFirst", Order::MetadataFirst}),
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
  const Reference& reference = Uninterrupted();
  const FaultKind& kind = GetParam();
  int injected = 0;
  for (std::int64_t k = reference.firstChange; k <= reference.lastOperation; ++k) {
    test::TestRun t(kInMemory);
    Pharmacy(t);
    FaultyFileSystem fs(t.hostFiles, {t.dataDir, t.driveRoot / "FRENTE"});
    fs.FailAt(k, kind.number, kind.fromThenOn);
    CountingConsole console(fs);
    const std::string what = std::string(kind.name) + " at operation " + std::to_string(k);
    try {
      Close(t, fs, console);
    } catch (const std::exception& e) {
      ADD_FAILURE() << what << ": " << e.what();
      return;
    }
    if (fs.Injected() == 0) continue;
    ++injected;
    ExpectNothingLost(t, what);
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
