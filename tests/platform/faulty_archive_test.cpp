/*
 * Drives an archive writer that can be told to fail, and checks what a failed attempt leaves in
 * the data directory. The fixture lays down an earlier archive and three data files; its helpers
 * run one Begin and Finish and then compare the directory with that start. Faults are armed on the
 * shared archive object before an attempt, so the order of arming and attempting matters. The last
 * test plugs the same object into a closing run to follow the retry.
 */
#include "platform/fake/faulty_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "closing/backup.h"
#include "fixtures/builders.h"
#include "fixtures/command.h"
#include "fixtures/test_run.h"
#include "platform/dos_error.h"

namespace fm {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

class FaultyArchiveTest : public ::testing::Test {
 protected:
  FaultyArchiveTest() {
    t.WriteFile("FMENCMOV.BKP", Bytes(10, 0xEE));  // the previous closing's archive
    t.WriteFile("A1.ARQ", Bytes(100, 1));
    t.WriteFile("A2.ARQ", Bytes(200, 2));
    t.WriteFile("A3.ARQ", Bytes(300, 3));
  }
  // The DOS number the next archive fails with, if it does.
  std::optional<int> Attempt() {
    archive.Begin("FMENCMOV.BKP", {});
    try {
      archive.Finish();
    } catch (const DosError& e) {
      return e.number;
    }
    return std::nullopt;
  }
  bool PreviousLeftAndNoTemporary() const {
    return t.ReadFile("FMENCMOV.BKP") == Bytes(10, 0xEE) && !t.FileExists("FMENCMOV.$$$");
  }

  test::TestRun t;
  // Built from t.dataDir, so it must stay declared after t: members are initialised in declaration
  // order.
  FaultyArchive archive{t.dataDir};
};

TEST_F(FaultyArchiveTest, FailsAtTheChosenMemberOnceOrForGood) {
  archive.FailMember(2, dos::kDiskFull);
  EXPECT_EQ(Attempt(), dos::kDiskFull);
  EXPECT_TRUE(PreviousLeftAndNoTemporary());

  archive.FailMember(3, dos::kDeviceIo, /*forGood=*/true);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Attempt(), dos::kDeviceIo);
    EXPECT_TRUE(PreviousLeftAndNoTemporary());
  }
  // One failure from the single fault and two from the lasting one, 1 + 2 = 3: arming a new fault
  // does not reset the count.
  EXPECT_EQ(archive.Injected(), 3);
}

TEST_F(FaultyArchiveTest, FailsToPutTheArchiveInPlaceAndThenMakesIt) {
  archive.FailPutInPlace(dos::kDeviceIo);
  EXPECT_EQ(Attempt(), dos::kDeviceIo);
  EXPECT_TRUE(PreviousLeftAndNoTemporary());

  // Nothing is armed again, so this attempt shows that the fault was used up by the first one.
  EXPECT_EQ(Attempt(), std::nullopt);
  EXPECT_EQ(test::RunCommand("unzip -Z1 " + test::Quoted(t.Data("FMENCMOV.BKP"))).out,
            "A1.ARQ\nA2.ARQ\nA3.ARQ\n");
  EXPECT_EQ(archive.Begun(), 2);
}

// The closing's error trap answers a device error at the archive with a key
// and a retry, which begins the archive again.
TEST_F(FaultyArchiveTest, TheClosingRetriesTheArchiveAfterADeviceError) {
  t.WriteFile("FMPARAM.ARQ", test::ParamBuilder{}.Bytes());
  Platform platform = t.platform.With(archive);
  fm::Run run(platform);
  run.params.ForeColor = 15;
  run.params.BackColor = 1;
  run.params.CurrentDate = "15/03/98";
  archive.FailMember(2, dos::kDeviceIo);
  t.console.Type("N").Wait(1).Type("x");  // "no backup", then the key after the error

  OfferBackup(run);
  FinishSafetyArchive(run);

  EXPECT_EQ(archive.Begun(), 2);
  EXPECT_EQ(archive.Injected(), 1);
  // Stops the test when too few screens were taken, since the next check indexes snapshot 1.
  ASSERT_GE(t.console.snapshots.size(), 2u);
  EXPECT_NE(t.console.snapshots[1].RowText(23, 1, 80).find("Erro de Entrada/Saida"),
            std::string::npos)
      << t.console.snapshots[1].RowText(23, 1, 80);
  EXPECT_EQ(test::RunCommand("unzip -tqq " + test::Quoted(t.Data("FMENCMOV.BKP"))).status, 0);
  EXPECT_EQ(t.console.KeysLeft(), 0u);
}

}  // namespace
}  // namespace fm
