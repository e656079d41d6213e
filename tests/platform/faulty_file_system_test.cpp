#include "platform/fake/faulty_file_system.h"

#include <gtest/gtest.h>

#include "files/slots.h"
#include "hand_off.h"
#include "platform/dos_error.h"
#include "support/test_run.h"

namespace fm {
namespace {

using test::Bytes;

TEST(FaultyFileSystem, FailsTheNthOperationOnceOrFromThenOn) {
  test::TestRun t;
  FaultyFileSystem fs(t.hostFiles, {t.dataDir});
  auto file = fs.Open("A.ARQ", 4, ShareMode::Shared);  // 1
  fs.FailAt(3, dos::kDiskFull);
  file->Write(1, Bytes(4, 'a'));                          // 2
  EXPECT_THROW(file->Write(2, Bytes(4, 'b')), DosError);  // 3
  file->Write(2, Bytes(4, 'b'));                          // 4: once only
  fs.FailAt(6, dos::kDeviceIo, /*fromThenOn=*/true);
  file->Read(1, std::span<std::uint8_t>(Bytes(4).data(), 4));  // 5
  for (int i = 0; i < 3; ++i) {
    try {
      file->Read(1, std::span<std::uint8_t>(Bytes(4).data(), 4));
      FAIL();
    } catch (const DosError& e) {
      EXPECT_EQ(e.number, dos::kDeviceIo);
    }
  }
  EXPECT_EQ(fs.Injected(), 4);
}

TEST(FaultyFileSystem, AShortWriteLeavesHalfARecord) {
  test::TestRun t;
  t.WriteFile("A.ARQ", Bytes(4, 0));  // the record rewritten in place
  FaultyFileSystem fs(t.hostFiles, {t.dataDir});
  auto file = fs.Open("A.ARQ", 4, ShareMode::Shared);
  fs.FailAt(2, FaultyFileSystem::kShortWrite);
  EXPECT_THROW(file->Write(1, Bytes{'w', 'x', 'y', 'z'}), DosError);
  EXPECT_EQ(t.ReadFile("A.ARQ"), (Bytes{'w', 'x', 0, 0}));
}

TEST(FaultyFileSystem, ARenameReportedFailedIsLookedAtByBothNames) {
  test::TestRun t;
  t.WriteFile("FMCRAVUL.ARQ", Bytes{'r'});
  FaultyFileSystem fs(t.hostFiles, {t.dataDir});
  Platform platform{t.console, t.printer, fs, t.archive, t.shell, t.launcher, t.random};
  fm::Run run(platform);
  fs.FailAt(1, FaultyFileSystem::kRenameDoneButFailed);
  RenameFile(run, "FMCRAVUL.ARQ", "FMCRAVUL.ANT");  // no trap: it was done
  EXPECT_EQ(t.ReadFile("FMCRAVUL.ANT"), Bytes{'r'});
  EXPECT_EQ(t.console.snapshots.size(), 0u);
  // A rename that did not happen goes to the trap (here fatal, 53).
  t.console.Wait(1).Type("x");
  EXPECT_THROW(RenameFile(run, "FMCRAVUL.ARQ", "FMCRAVUL.ANT"), HandOff);
  EXPECT_EQ(t.console.Screen().RowText(22, 7, 15), "Erro  53 ");
}

TEST(FaultyFileSystem, PowerCutDropsWhatWasNotSynced) {
  test::TestRun t;
  t.WriteFile("OLD.ARQ", Bytes{'o', 'l', 'd'});
  t.WriteFile("KEEP.ARQ", Bytes{'k'});
  FaultyFileSystem fs(t.hostFiles, {t.dataDir});
  {
    auto synced = fs.Open("SYNCED.ARQ", 1, ShareMode::Shared);
    synced->Write(1, Bytes{'s'});
    synced->Close();
  }
  fs.SyncAll();  // SYNCED.ARQ is now on disk, entry and bytes
  fs.Rename("OLD.ARQ", "OLD.ANT");
  {
    auto keep = fs.Open("KEEP.ARQ", 1, ShareMode::Shared);
    keep->Write(2, Bytes{'2'});
    keep->Sync();  // bytes synced, its entry was already on disk
    keep->Write(3, Bytes{'3'});
  }
  auto fresh = fs.Open("NEW.ARQ", 1, ShareMode::Shared);
  fresh->Write(1, Bytes{'n'});
  fs.CutPowerAt(fs.Operations() + 1);
  EXPECT_THROW(fresh->Write(2, Bytes{'x'}), PowerCut);
  fresh.reset();
  fs.RestoreDurableState();
  EXPECT_EQ(t.ReadFile("OLD.ARQ"), (Bytes{'o', 'l', 'd'}));
  EXPECT_FALSE(t.FileExists("OLD.ANT"));
  EXPECT_FALSE(t.FileExists("NEW.ARQ"));
  EXPECT_EQ(t.ReadFile("SYNCED.ARQ"), (Bytes{'s'}));
  EXPECT_EQ(t.ReadFile("KEEP.ARQ"), (Bytes{'k', '2'}));
}

}  // namespace
}  // namespace fm
