/*
 * Starts the closing against a fake console, launcher and data directory and checks what each kind
 * of start leaves behind: a refused one, one left at the first question, and one that fails for
 * want of its parameter file. Each run sets its shared integers or files first, then goes through
 * RunToHandOff, which gives back the name of the program started next, empty when there is none.
 * The text form of the three shared integers is checked apart, without a run.
 */
#include <gtest/gtest.h>

#include "closing/closing_sequence.h"
#include "files/slots.h"
#include "fixtures/builders.h"
#include "fixtures/test_run.h"
#include "platform/dos_error.h"

namespace fm {
namespace {

TEST(StartUp, NotStartedFromTheMenuClearsTheScreenAndTouchesNoFile) {
  test::TestRun t;
  // The middle integer decides: it is 0 here and 1 in the run below that ends at the menu.
  t.run.shared = SharedInts{0, 0, 7};
  t.console.Screen().Print("left over");
  auto before = t.Snapshot();
  EXPECT_EQ(t.RunToHandOff(), "");
  EXPECT_EQ(t.Snapshot(), before);
  EXPECT_FALSE(t.FileExists("FMPARAM.ARQ"));
  const TextScreen& s = t.console.Screen();
  for (int row = 1; row <= 25; ++row)
    for (int c = 1; c <= 80; ++c) {
      ASSERT_EQ(s.At(row, c).ch, ' ');
      ASSERT_EQ(s.At(row, c).bg, 0);
    }
  EXPECT_EQ(s.Border(), 0);
}

TEST(StartUp, DrawsTheFrameWithTheParameterColours) {
  test::TestRun t;
  test::ParamBuilder p;
  p.foreColor = 14;
  p.backColor = 1;
  t.WriteFile("FMPARAM.ARQ", p.Bytes());
  t.console.Key(FakeConsole::kEsc);  // leave at the first question
  t.RunToHandOff();
  const TextScreen& first = t.console.snapshots.front();
  EXPECT_EQ(first.RowText(3, 30, 49), " ENCERRAR MOVIMENTO ");
  // The title is drawn in the two colours swapped, 1 on 14, while the frame below it has 14 on 1.
  EXPECT_EQ(first.At(3, 30).fg, 1);
  EXPECT_EQ(first.At(3, 30).bg, 14);
  EXPECT_EQ(first.At(4, 1).fg, 14);
  EXPECT_EQ(first.At(4, 1).bg, 1);
}

TEST(StartUp, HandOffKeepsFmlockOpenAndPassesTheSharedIntegers) {
  test::TestRun t;
  t.run.shared = SharedInts{-4, 1, 1234};
  // No FMPARAM.ARQ: the fatal path after a key, then the menu.
  t.console.Wait(1).Type("x");
  bool lockOpen = false;
  t.launcher.onStart = [&](const std::string&, const SharedInts&) {
    lockOpen = t.run.slots[slot::kParam] != nullptr && t.FileExists("FMLOCK.ARQ");
    // While the menu runs, no other PC can open FMLOCK.ARQ.
    EXPECT_THROW(t.files.Open("FMLOCK.ARQ", 1, ShareMode::Shared), DosError);
  };
  EXPECT_EQ(t.RunToHandOff(), "ZEDAZO");
  ASSERT_EQ(t.launcher.started.size(), 1u);
  EXPECT_EQ(t.launcher.started[0].shared, (SharedInts{-4, 1, 1234}));
  EXPECT_TRUE(lockOpen);
  EXPECT_EQ(t.console.Screen().RowText(22, 7, 15), "Erro  62 ");
  // A failed start leaves no parameter file behind.
  EXPECT_FALSE(t.FileExists("FMPARAM.ARQ"));
}

TEST(SharedInts, OnlyThreeIntegersInRangeCount) {
  // Each value takes at most one sign, needs a digit after it and must fit 16 bits, so 32767
  // passes and 32768 does not.
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {{"0 1 0", true},    {"-5 1 0", true}, {" -32768  32767 0 ", true}, {"0 1", false},
               {"0 1 0 0", false}, {"0 1 x", false}, {"0 1 32768", false},        {"", false},
               {"1.5 1 0", false}, {"+3 1 0", true}, {"0 +-5 0", false},          {"0 1 +", false}};
  for (const auto& c : cases) EXPECT_EQ(ParseSharedInts(c.text).has_value(), c.valid) << c.text;
  EXPECT_EQ(FormatSharedInts(*ParseSharedInts("-5 1 9")), "-5 1 9");
}

}  // namespace
}  // namespace fm
