/*
 * Compares the banner, frame, title, status line and progress figure with the exact characters and
 * colours expected on the screen. The fixture first fills in the parameters and title in run,
 * which the drawing functions take as their input. Screen columns count from 1 but the strings
 * from t.Row count from 0, so column c stands at index c - 1.
 */
#include "ui/screen.h"

#include <gtest/gtest.h>

#include "fixtures/test_run.h"

namespace fm {
namespace {

class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() {
    run.params.ForeColor = 14;
    run.params.BackColor = 1;
    run.params.FieldColor = 7;
    run.params.ShopName = "FARMACIA SAO JOSE             ";
    run.params.CurrentDate = "15/03/98";
    run.screen.FrameTitle = " ENCERRAR MOVIMENTO ";
    run.platform.console.Screen().SetColors(run.params.ForeColor, run.params.BackColor);
  }
  test::TestRun t;
  fm::Run& run = t.run;
  TextScreen& screen = t.console.Screen();
};

// One full row of 80 columns: 78 line characters between the two given ends.
std::string Box(char left, char right) {
  return left + std::string(78, '\xCD') + right;
}

TEST_F(ScreenTest, FrameIsDrawnByteForByte) {
  ShowBanner(run);
  DrawFrame(run);
  EXPECT_EQ(t.Row(1), Box('\xC9', '\xBB'));
  EXPECT_EQ(
      t.Row(2),
      "\xBA  FARMACIA SAO JOSE                    15/03/98        TECNOVALE BOTICA - 5.2 \xBA");
  std::string row3 = Box('\xCC', '\xB9');
  // The title has 20 characters, so it starts at (80 - 20) / 2 = 30, which is index 29, and covers
  // that much of the line.
  row3.replace(29, 20, " ENCERRAR MOVIMENTO ");
  EXPECT_EQ(t.Row(3), row3);
  for (int row = 4; row <= 20; ++row) EXPECT_EQ(t.Row(row), "\xBA" + std::string(78, ' ') + "\xBA");
  EXPECT_EQ(t.Row(21), Box('\xCC', '\xB9'));
  std::string help = "            <ESC> = Abandona                   \x12 = Movimentam Cursor";
  EXPECT_EQ(t.Row(22), "\xBA" + help + std::string(78 - help.size(), ' ') + "\xBA");
  EXPECT_EQ(t.Row(23), "\xBAOBS.=>" + std::string(72, ' ') + "\xBA");
  EXPECT_EQ(t.Row(24), Box('\xC8', '\xBC'));
  EXPECT_FALSE(screen.CursorVisible());
}

TEST_F(ScreenTest, TitleIsInReversedColoursFromColumn30) {
  DrawFrame(run);
  EXPECT_EQ(screen.At(3, 29).fg, 14);
  for (int c = 30; c <= 49; ++c) {
    EXPECT_EQ(screen.At(3, c).fg, 1) << c;
    EXPECT_EQ(screen.At(3, c).bg, 14) << c;
  }
  EXPECT_EQ(screen.At(3, 50).bg, 1);
}

TEST_F(ScreenTest, OddTitleIsPlacedLeftOfCentre) {
  run.screen.FrameTitle = "ABC";  // (80 - 3) / 2 = 38
  DrawFrame(run);
  // Columns 38 to 40 leave 37 columns on the left and 40 on the right.
  EXPECT_EQ(t.Row(3).substr(37, 3), "ABC");
}

TEST_F(ScreenTest, StatusOf71CharactersNeverTouchesColumn80) {
  DrawFrame(run);
  SetStatus(run, std::string(71, 'X'));
  // The border and label take columns 1 to 8, so 71 characters fill columns 9 to 79 and the right
  // border stays in column 80.
  EXPECT_EQ(t.Row(23), "\xBAOBS.=> " + std::string(71, 'X') + "\xBA");
  EXPECT_TRUE(screen.CursorVisible());
  EXPECT_EQ(screen.CursorColumn(), 80);
  SetStatus(run, "Aguarde...");
  // The shorter text must also blank the 61 positions left over from the longer one.
  EXPECT_EQ(t.Row(23), "\xBAOBS.=> Aguarde..." + std::string(61, ' ') + "\xBA");
  EXPECT_EQ(screen.CursorColumn(), 19);
  EXPECT_EQ(screen.CursorStart(), 6);
  EXPECT_EQ(screen.CursorEnd(), 7);
}

TEST_F(ScreenTest, ClearingAfterTheBannerKeepsItsRows) {
  ShowBanner(run);
  std::string row1 = t.Row(1), row2 = t.Row(2), row24 = t.Row(24);
  DrawFrame(run);
  // The second call clears a frame that is already drawn; the banner's rows must survive that too.
  DrawFrame(run);
  EXPECT_EQ(t.Row(1), row1);
  EXPECT_EQ(t.Row(2), row2);
  EXPECT_EQ(t.Row(24), row24);
}

TEST_F(ScreenTest, ProgressShowsRoundedPercentAtColumn70) {
  DrawFrame(run);
  SetStatus(run, "Manutencao de arquivos. NAO INTERROMPA. Aguarde...");
  ShowProgress(run, 1, 3);
  EXPECT_EQ(t.Row(23).substr(69, 5), " 33 %");
  ShowProgress(run, 2, 3);
  // 2 of 3 is 66.7 percent, so this case tells rounding from cutting off, which would give 66.
  EXPECT_EQ(t.Row(23).substr(69, 5), " 67 %");
  ShowProgress(run, 3, 3);
  EXPECT_EQ(t.Row(23).substr(69, 5), "100 %");
  // SetStatus left the cursor visible, so it is ShowProgress that hides it.
  EXPECT_FALSE(screen.CursorVisible());
}

}  // namespace
}  // namespace fm
