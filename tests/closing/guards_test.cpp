/*
 * Exercises the checks that can refuse a closing before it touches any data: leftover .ANT files,
 * symbolic links in the data directory and the operator's answer about the other PCs. Some tests
 * call a guard directly and others run the whole program. A refusal shows up as a HandOff to the
 * menu program, as a screen captured at the key wait, and as a directory that is compared with a
 * snapshot taken beforehand. Keys are queued on the fake console before the code under test runs,
 * since nothing can be typed while it is running.
 */
#include "closing/guards.h"

#include <gtest/gtest.h>

#include <fstream>

#include "closing/closing_sequence.h"
#include "files/maintenance_mark.h"
#include "files/param_file.h"
#include "fixtures/builders.h"
#include "fixtures/queue_builders.h"
#include "fixtures/small_pharmacy.h"
#include "fixtures/test_run.h"
#include "hand_off.h"
#include "ui/screen.h"

namespace fm {
namespace {

// The box spans columns 5 to 74: one corner, 68 bars and the other corner make 70 cells, so the
// message row must be 70 bytes long as well.
const std::string kTop = "\xC9" + std::string(68, '\xCD') + "\xBB";
// The space after the first escape matters: E is a hex digit, so without the space it would be
// read as part of the escape.
const std::string kMessage =
    "\xBA Encerramento Bloqueado. Contate imediatamente o Suporte TECNOVALE. \xBA";
const std::string kBottom = "\xC8" + std::string(68, '\xCD') + "\xBC";

// Fills a text out to the 71 cells of columns 9 to 79, so a comparison also proves that nothing is
// left behind it. "Tecle Algo..." has 13 characters and gets 58 spaces. The text must not exceed
// 71 characters, because the unsigned subtraction would wrap round.
std::string Padded(const std::string& text) {
  return text + std::string(71 - text.size(), ' ');
}

class GuardsTest : public ::testing::Test {
 protected:
  GuardsTest() {
    t.UseClosingScreen();
    // The colours are set before the frame is drawn, so the frame is drawn in them.
    t.console.Screen().SetColors(15, 1);
    DrawFrame(run);
  }
  test::TestRun t;
  // Refers into t, so it has to stay declared after it: members are initialised in the order of
  // their declaration.
  fm::Run& run = t.run;
};

TEST(Guards, LeftoverPreviousVersionBlocksWithTheBox) {
  // The names vary in letter case and in whether they belong to a known data file; the extension
  // alone must be enough to block.
  for (const char* name : {"FMCRAVUL.ANT", "x.Ant", "fmprodix.ant"}) {
    test::TestRun t;
    fm::Run& run = t.run;
    run.params.ForeColor = 15;
    run.params.BackColor = 1;
    t.WriteFile("FMCRAVUL.ARQ", {1, 2, 3});
    // An empty file counts as a leftover too.
    t.WriteFile(name, {});
    const auto files = t.Snapshot();
    // Long enough that a key wait with reminders would have beeped.
    t.console.Wait(130).Type("q");
    try {
      InterruptedMaintenanceGuard(run);
      // Reached only if the guard returns. FAIL also leaves the test function, so the remaining
      // names are then not tried.
      FAIL() << name << ": the closing was not blocked";
    } catch (const HandOff& h) {
      EXPECT_EQ(h.program, kMenuProgram) << name;
    }
    ASSERT_EQ(t.console.snapshots.size(), 1u) << name;
    const TextScreen& atKey = t.console.snapshots[0];
    EXPECT_EQ(atKey.RowText(11, 5, 74), kTop) << name;
    EXPECT_EQ(atKey.RowText(12, 5, 74), kMessage) << name;
    EXPECT_EQ(atKey.RowText(13, 5, 74), kBottom) << name;
    EXPECT_EQ(atKey.At(12, 5).fg, 31) << name;
    EXPECT_EQ(atKey.At(12, 74).bg, 12) << name;
    EXPECT_EQ(atKey.At(10, 5).bg, 0) << name;  // nothing beyond the box
    EXPECT_EQ(atKey.RowText(23, 9, 79), Padded("Tecle Algo...")) << name;
    EXPECT_FALSE(atKey.CursorVisible()) << name;
    EXPECT_EQ(t.console.sounds, (std::vector<Sound>{{500, 1}})) << name;
    // A file not found during the hand-off must not be skipped as the search's.
    EXPECT_EQ(run.trap.AntCheckPending, 0) << name;
    EXPECT_EQ(t.Snapshot(), files) << name << ": a blocked closing changed a file";
  }
}

// A symbolic link in a data file's place (to a file elsewhere, or to
// nothing): the closing refuses before anything changes, also when the
// backup program starts it again, naming the link on the fatal screen.
TEST(Guards, ASymbolicLinkInADataFilesPlaceIsRefusedBeforeAnythingChanges) {
  struct Case {
    const char* link;
    const char* to;
    std::int16_t chainStatus;
  } cases[] = {
      {"FMCRAVUL.ARQ", "../guardado/FMCRAVUL.ARQ", 0},
      {"FMCRAVUL.ARQ", "../guardado/FMCRAVUL.ARQ", -5},
      {"fmhistum.xxx", "NADA.XXX", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.link) + " at ChainStatus " + std::to_string(c.chainStatus));
    test::TestRun t;
    test::SmallMonthEndPharmacy(t);
    std::filesystem::create_directory(t.temp.path() / "guardado");
    // The real file is moved away first, because a link cannot be created under a name that is
    // still taken. This is needed even for the case whose link leads to nothing.
    std::filesystem::rename(t.Data(c.link), t.temp.path() / "guardado" / c.link);
    // The target is stored as written and resolved from the directory that holds the link, hence
    // the leading "..".
    std::filesystem::create_symlink(c.to, t.Data(c.link));
    std::ofstream(t.driveRoot / "FRENTE" / "VENDA1.TXT", std::ios::binary)
        << std::string(43, 'q') + ' ';  // a pending quote: the step would compact
    const auto files = t.Snapshot();    // FMLOCK.ARQ is there, as the menu leaves it
    t.run.shared = SharedInts{c.chainStatus, 1, 0};
    // The key comes a second late, since the error trap drops whatever was typed ahead of its
    // message.
    t.console.Wait(1).Type("x");
    EXPECT_EQ(t.RunToHandOff(), kMenuProgram);
    ASSERT_EQ(t.console.snapshots.size(), 1u);
    const TextScreen& atKey = t.console.snapshots[0];
    // The row is compared over 73 cells, columns 7 to 79. The fixed text takes 45 and the name
    // with its padding 28, so "FMCRAVUL.ARQ" with 12 characters is followed by 16 spaces.
    EXPECT_EQ(atKey.RowText(20, 7, 79),
              "Link simbolico no lugar de arquivo de dados: " + std::string(c.link) +
                  std::string(28 - std::string(c.link).size(), ' '));
    EXPECT_EQ(atKey.RowText(22, 7, 15), "Erro  75 ");
    EXPECT_TRUE(t.Snapshot() == files) << "a file changed";
    EXPECT_FALSE(t.FileExists("FMENCMOV.BKP"));
    EXPECT_TRUE(std::find(t.journal.events.begin(), t.journal.events.end(),
                          "refused: " + std::string(c.link) +
                              (std::string(c.to) == "NADA.XXX" ? " (to nothing)" : "") +
                              " is a symbolic link in a data file's place; nothing changed") !=
                t.journal.events.end())
        << ::testing::PrintToString(t.journal.events);
  }
}

// Lists the data directory only: a snapshot also covers other directories, so entries are picked
// by the 6 characters of "dados/", which are then cut off. The snapshot's order is kept, and the
// exact comparisons below rely on it.
std::vector<std::string> Names(const test::TestRun& t) {
  std::vector<std::string> names;
  for (const auto& [path, bytes] : t.Snapshot())
    if (path.rfind("dados/", 0) == 0) names.push_back(path.substr(6));
  return names;
}

// The leftovers of a closing that stopped while deleting its previous
// versions after it had stored its new date: the guard finishes the
// deletion and lets the closing start; every other case still blocks.
TEST(Guards, ALeftoverOfAClosingThatMovedTheDateOnIsFinishedOthersBlock) {
  // The first date is the day being closed, the second the one the closing moves to. Deletion may
  // be finished only when the parameter file already holds the second.
  const std::string mark = MaintenanceMark{"14/05/99", "15/05/99", 0x12345678}.Encode();
  const test::Bytes markBytes(mark.begin(), mark.end());
  struct Case {
    const char* what;
    const char* movementDate;  // in FMPARAM.ARQ now
    test::Bytes mark;
    std::vector<std::string> more;  // other .ANT files beside it
    bool blocked;
  } cases[] = {
      {"the date moved on", "15/05/99", markBytes, {"FMCRAVUL.ANT", "FM00019.ANT"}, false},
      {"the mark alone is left", "15/05/99", markBytes, {}, false},
      {"the date did not move on", "14/05/99", markBytes, {"FMCRAVUL.ANT"}, true},
      {"an older, empty mark", "15/05/99", {}, {"FMCRAVUL.ANT"}, true},
      {"a stray beside the leftovers", "15/05/99", markBytes, {"FMCRAVUL.ANT", "README.ANT"}, true},
      {"a closing to the same day",
       "15/05/99",
       [] {
         // With both dates equal, the stored date matches the second one whether or not the
         // closing got as far as storing it. It proves nothing, so the guard has to block.
         std::string same = MaintenanceMark{"15/05/99", "15/05/99", 1}.Encode();
         return test::Bytes(same.begin(), same.end());
       }(),
       {"FMCRAVUL.ANT"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestRun t;
    test::ParamBuilder p;
    p.movementDate = c.movementDate;
    t.WriteFile("FMPARAM.ARQ", p.Bytes());
    t.WriteFile("FMCRAVUL.ARQ", {1, 2, 3});
    t.WriteFile("FMENCMOV.ANT", c.mark);
    for (const std::string& name : c.more) t.WriteFile(name, {9});
    // Must follow the writing of FMPARAM.ARQ, as this is how the case's movement date gets into
    // the run.
    LoadParameters(t.run);
    // Answers the message of the blocked cases; the others go through without asking for a key.
    t.console.Wait(1).Type("q");
    bool blocked = false;
    try {
      InterruptedMaintenanceGuard(t.run);
    } catch (const HandOff&) {
      blocked = true;
    }
    EXPECT_EQ(blocked, c.blocked);
    const auto names = Names(t);
    if (!c.blocked) {
      EXPECT_EQ(names, (std::vector<std::string>{"FMCRAVUL.ARQ", "FMPARAM.ARQ"}));
      ASSERT_FALSE(t.journal.events.empty());
      EXPECT_EQ(t.journal.events.back().rfind("the closing of 14/05/99 had moved the date on", 0),
                0u);
    } else if (std::string(c.what) == "a stray beside the leftovers") {
      // The closing's own leftovers are gone; the stray is no closing's.
      EXPECT_EQ(names, (std::vector<std::string>{"FMCRAVUL.ARQ", "FMPARAM.ARQ", "README.ANT"}));
    } else {
      // Without proof that the date moved on, the guard must leave both the mark and the previous
      // version in place.
      EXPECT_NE(std::find(names.begin(), names.end(), "FMENCMOV.ANT"), names.end());
      EXPECT_NE(std::find(names.begin(), names.end(), "FMCRAVUL.ANT"), names.end());
    }
  }
}

TEST_F(GuardsTest, EveryStartIsBlockedAgainWhileTheFileStays) {
  t.WriteFile("FMPARAM.ARQ", test::ParamBuilder{}.Bytes());
  t.WriteFile("FMCRAVUL.ANT", test::Bytes(23, 7));
  for (int start = 1; start <= 2; ++start) {
    // A fresh Run on the same platform stands for starting the program again: its own state is
    // new, while the directory, console and launcher carry over.
    fm::Run again(t.platform);
    again.shared = SharedInts{0, 1, 0};
    t.console.snapshots.clear();
    t.console.Type("x");
    RunAndHandOff(again);
    // The launcher's list is not cleared between starts as the snapshots are, so it holds 1 entry
    // after the first start and 2 after the second.
    ASSERT_EQ(t.launcher.started.size(), static_cast<std::size_t>(start));
    EXPECT_EQ(t.launcher.started.back().program, kMenuProgram);
    ASSERT_EQ(t.console.snapshots.size(), 1u) << "start " << start;
    EXPECT_EQ(t.console.snapshots[0].RowText(12, 5, 74), kMessage) << "start " << start;
  }
  EXPECT_TRUE(t.FileExists("FMCRAVUL.ANT"));
}

TEST_F(GuardsTest, NoLeftoverFileLeavesNoTraceOfTheSearch) {
  t.WriteFile("FMCRAVUL.ARQ", {});
  // Near misses: ANT as the base name here, and an extension that merely begins with ANT on the
  // next line.
  t.WriteFile("ANT.ARQ", {});
  t.WriteFile("FMCRAVUL.ANTX", {});
  std::filesystem::create_directory(t.Data("OLD.ANT"));  // a folder, not a file
  // Puts text on the status line so that a guard which wrote to it or cleared it would be noticed.
  SetStatus(run, "Imprimindo...");
  const TextScreen before = t.console.Screen();
  InterruptedMaintenanceGuard(run);
  EXPECT_TRUE(t.console.Screen() == before);
  EXPECT_EQ(run.trap.AntCheckPending, 0);
  EXPECT_TRUE(t.console.sounds.empty());
  EXPECT_TRUE(t.console.snapshots.empty());
}

TEST(Guards, NetworkWarningGoesOnOnlyAfterYes) {
  struct Case {
    std::string key;
    bool goesOn;
  } cases[] = {{"S", true}, {"s", true}, {"N", false}, {FakeConsole::kEsc, false}};
  for (const auto& c : cases) {
    test::TestRun t;
    t.run.params.ForeColor = 15;
    t.run.params.BackColor = 1;
    t.console.Key(c.key);
    bool wentOn = true;
    try {
      // Returning means the closing goes on; a refusal leaves by the exception.
      NetworkWarning(t.run);
    } catch (const HandOff& h) {
      wentOn = false;
      EXPECT_EQ(h.program, kMenuProgram);
    }
    EXPECT_EQ(wentOn, c.goesOn) << "key " << c.key;
    ASSERT_EQ(t.console.snapshots.size(), 1u);
    const TextScreen& asked = t.console.snapshots[0];
    EXPECT_EQ(asked.RowText(11, 8, 73),
              "ATENCAO. Todos os demais micros da rede deverao estar desativados.");
    EXPECT_EQ(asked.RowText(23, 9, 30), "Confirma? <S/N> =     ");
    // The snapshot holds the screen while the question was open, this one the screen afterwards.
    // The waiting text replaces the question after a refusal too.
    EXPECT_EQ(t.console.Screen().RowText(23, 9, 79), Padded("Aguarde...")) << "key " << c.key;
  }
}

}  // namespace
}  // namespace fm
