/*
 * Checks how the parameter file fills the run's settings and how it is written back.
 * LoadParameters opens the 500-byte record in slot one, locks the whole file and decodes it; the
 * lock stays until that slot closes, so other PCs are kept out for as long as the run has it open.
 * StoreParameters writes back the record that the load kept, which is why a load must come first.
 * A file that cannot be used ends the run by a HandOff, with the error number on the screen.
 */
#include "files/param_file.h"

#include <gtest/gtest.h>

#include <optional>

#include "files/slots.h"
#include "fixtures/builders.h"
#include "fixtures/test_run.h"
#include "hand_off.h"
#include "platform/dos_error.h"

namespace fm {
namespace {

TEST(ParamFile, LoadDecodesNameDateColoursAndDivisor) {
  test::TestRun t;
  test::ParamBuilder p;
  p.shopName = "DROGARIA CENTRAL";
  p.movementDate = "31/01/99";
  p.foreColor = 14;
  p.backColor = 1;
  p.fieldColor = 3;
  p.amountDivisor = 100;
  p.factors[2] = 1.1;
  t.WriteFile("FMPARAM.ARQ", p.Bytes());
  LoadParameters(t.run);
  // The name keeps its full width of 30, padded with spaces.
  EXPECT_EQ(t.run.params.ShopName, "DROGARIA CENTRAL              ");
  EXPECT_EQ(t.run.params.CurrentDate, "31/01/99");
  EXPECT_EQ(t.run.params.ForeColor, 14);
  EXPECT_EQ(t.run.params.BackColor, 1);
  EXPECT_EQ(t.run.params.FieldColor, 3);
  EXPECT_EQ(t.run.params.AmountDivisor, 100);
  EXPECT_DOUBLE_EQ(t.run.params.StockValueFactor[2], 1.1);
}

// Only a capital X gives two decimals; a small x counts as any other character. Both masks are 11
// wide, so columns stay aligned whichever is used.
TEST(ParamFile, AmountMaskFollowsDecimalsFlag) {
  struct Case {
    char flag;
    const char* mask;
  } cases[] = {
      {'X', "########.##"}, {' ', "###########"}, {'x', "###########"}, {'S', "###########"}};
  for (auto c : cases) {
    test::TestRun t;
    test::ParamBuilder p;
    p.decimalsFlag = c.flag;
    t.WriteFile("FMPARAM.ARQ", p.Bytes());
    LoadParameters(t.run);
    EXPECT_EQ(t.run.params.AmountMask, c.mask) << c.flag;
  }
}

// The offset comes from the run and not from the file, so it must be set before the load.
TEST(ParamFile, NameWrittenWithAnotherOffsetDecodesWithThatOffset) {
  test::TestRun t;
  test::ParamBuilder p;
  p.nameOffset = 33;
  t.WriteFile("FMPARAM.ARQ", p.Bytes());
  t.run.params.nameOffset = 33;
  LoadParameters(t.run);
  EXPECT_EQ(t.run.params.ShopName, "FARMACIA SAO JOSE             ");
}

TEST(ParamFile, WholeFileLockIsHeldUntilSlotOneCloses) {
  test::TestRun t;
  t.WriteFile("FMPARAM.ARQ", test::ParamBuilder{}.Bytes());
  LoadParameters(t.run);
  auto otherPc = t.files.Open("FMPARAM.ARQ", 500, ShareMode::Shared);
  // The error number is checked as well, because a failure of another kind would not prove that
  // the lock is held.
  try {
    otherPc->LockWhole();
    FAIL() << "the other PC got the lock";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number, 70);
  }
  LoadParameters(t.run);  // a second load reopens and locks again
  EXPECT_THROW(otherPc->LockWhole(), DosError);
  CloseSlot(t.run, slot::kParam);
  EXPECT_NO_THROW(otherPc->LockWhole());
}

// The date to store is set in paramRecord, not in CurrentDate. It fills bytes 81 to 88, and the
// other 492 bytes must come back unchanged, including those that the run does not use.
TEST(ParamFile, StoreChangesOnlyTheMovementDate) {
  test::TestRun t;
  auto before = test::ParamBuilder{}.Bytes();
  t.WriteFile("FMPARAM.ARQ", before);
  LoadParameters(t.run);
  t.run.params.paramRecord.MovementDate = "16/03/98";
  StoreParameters(t.run);
  CloseAllSlots(t.run);
  auto after = t.ReadFile("FMPARAM.ARQ");
  ASSERT_EQ(after.size(), 500u);
  for (std::size_t i = 0; i < 500; ++i) {
    if (i >= 81 && i < 89) continue;
    EXPECT_EQ(after[i], before[i]) << "byte " << i;
  }
  EXPECT_EQ(std::string(after.begin() + 81, after.begin() + 89), "16/03/98");
}

// A file of 499 bytes is one short of a record and counts as unreadable, like an empty or missing
// one. It is neither padded nor lengthened.
TEST(ParamFile, MissingOrShortFileIsFatalWith62AndWritesNothing) {
  struct Case {
    const char* what;
    std::optional<std::size_t> size;  // nullopt: no file
  } cases[] = {{"missing", std::nullopt}, {"empty", 0}, {"short", 499}};
  for (const auto& c : cases) {
    test::TestRun t;
    if (c.size) t.WriteFile("FMPARAM.ARQ", test::Bytes(*c.size, 'A'));
    t.console.Wait(1).Type("x");
    EXPECT_THROW(LoadParameters(t.run), HandOff) << c.what;
    EXPECT_EQ(t.console.Screen().RowText(22, 7, 15), "Erro  62 ") << c.what;
    // A failed start leaves no file it made.
    ASSERT_EQ(t.FileExists("FMPARAM.ARQ"), c.size.has_value()) << c.what;
    if (c.size) {
      EXPECT_EQ(t.ReadFile("FMPARAM.ARQ").size(), *c.size) << c.what;
    }
  }
}

TEST(ParamFile, NameThatDecodesOutOfRangeIsFatalWith5) {
  test::TestRun t;
  auto bytes = test::ParamBuilder{}.Bytes();
  // The result, -18, is no character code, and one such byte in the name is enough to stop the
  // load.
  bytes[2] = 3;  // 3 - 20 - 1 is below 0
  t.WriteFile("FMPARAM.ARQ", bytes);
  t.console.Wait(1).Type("x");
  EXPECT_THROW(LoadParameters(t.run), HandOff);
  EXPECT_EQ(t.console.Screen().RowText(22, 7, 14), "Erro  5 ");
}

}  // namespace
}  // namespace fm
