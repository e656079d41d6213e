#include "closing/backup.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "closing/closing_sequence.h"
#include "closing/hand_off_to.h"
#include "files/slots.h"
#include "fixtures/builders.h"
#include "fixtures/queue_builders.h"
#include "fixtures/small_pharmacy.h"
#include "fixtures/test_run.h"
#include "hand_off.h"
#include "ui/screen.h"

namespace fm {
namespace {

using test::Bytes;

// What a command prints on standard output, and its exit status.
std::pair<std::string, int> Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {"", -1};
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
  return {out, ::pclose(pipe)};
}

bool AnyQuestion(const test::TestRun& t, const std::string& question) {
  for (const TextScreen& s : t.console.snapshots)
    if (s.RowText(23, 9, 79).starts_with(question + "?")) return true;
  return false;
}

class BackupTest : public ::testing::Test {
 protected:
  BackupTest() {
    run.params.ForeColor = 15;
    run.params.BackColor = 1;
    run.params.FieldColor = 3;
    run.params.ShopName = "FARMACIA SAO JOSE";
    run.params.CurrentDate = "15/03/98";
    run.screen.FrameTitle = " ENCERRAR MOVIMENTO ";
  }
  void PutFrente(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(t.driveRoot / "FRENTE" / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  test::TestRun t;
  fm::Run& run = t.run;
};

TEST_F(BackupTest, ArchiveHoldsTheDataFilesWhateverTheAnswer) {
  t.WriteFile("FMPARAM.ARQ", test::ParamBuilder{}.Bytes());
  t.WriteFile("FMPROD.ARQ", Bytes(300, 0x41));
  t.WriteFile("FMVVISTA.AMV", Bytes(40, 0x01));
  t.WriteFile("FMCRAVUL.ANT", Bytes(23, 0x02));
  t.WriteFile("fmhistnm.arq", Bytes(5, 0x03));
  t.WriteFile("NOTAS.TXT", Bytes(9, 0x04));
  t.WriteFile("relogio.exe", Bytes(9, 0x05));
  t.WriteFile("FMENCMOV.BKP", Bytes(100, 0xEE));  // the previous closing's archive
  OpenSlot(run, slot::kParam, "FMPARAM.ARQ", 500);
  OpenSlot(run, slot::kProduct, "FMPROD.ARQ", 100);
  t.console.Type("N");

  OfferBackup(run);
  // Written while the question was asked; waited for before anything changes.
  EXPECT_TRUE(run.archiveUnderWay);
  FinishSafetyArchive(run);

  for (int s = 1; s <= kSlotCount; ++s) EXPECT_FALSE(SlotIsOpen(run, s)) << "slot " << s;
  const std::string archive = t.Data("FMENCMOV.BKP").string();
  EXPECT_EQ(Output("unzip -Z1 '" + archive + "'"),
            std::make_pair(std::string("FMCRAVUL.ANT\nFMPARAM.ARQ\nFMPROD.ARQ\nFMVVISTA.AMV\n"
                                       "fmhistnm.arq\n"),
                           0));
  EXPECT_EQ(Output("unzip -tqq '" + archive + "'").second, 0);
  EXPECT_EQ(Output("unzip -p '" + archive + "' FMPROD.ARQ").first, std::string(300, 'A'));

  ASSERT_EQ(t.console.snapshots.size(), 1u);
  const TextScreen& asked = t.console.snapshots[0];
  EXPECT_EQ(asked.RowText(1, 1, 1), "\xC9");  // the banner came back
  EXPECT_EQ(asked.RowText(9, 10, 18), "ATENCAO :");
  EXPECT_EQ(asked.RowText(11, 6, 75),
            "Antes de encerrar o movimento e aconselhavel a gravacao de um back-up.");
  EXPECT_TRUE(AnyQuestion(t, "Deseja gravar back-up"));
  EXPECT_EQ(run.shared.ChainStatus, 0);
}

TEST_F(BackupTest, EscapeReturnsToTheMenuAndGivesUpTheArchive) {
  t.WriteFile("FMPARAM.ARQ", test::ParamBuilder{}.Bytes());
  t.WriteFile("FMENCMOV.BKP", Bytes(100, 0xEE));  // the previous closing's archive
  t.console.Key(FakeConsole::kEsc);
  try {
    OfferBackup(run);
    FAIL() << "went on after ESC";
  } catch (const HandOff& h) {
    EXPECT_EQ(h.program, kMenuProgram);
    EXPECT_EQ(h.shared.ChainStatus, 0);
    PerformHandOff(run, h);
  }
  EXPECT_EQ(t.console.Screen().RowText(23, 9, 18), "Aguarde...");
  // Nothing of the unfinished archive is left; the previous one stays.
  EXPECT_EQ(t.ReadFile("FMENCMOV.BKP"), Bytes(100, 0xEE));
  EXPECT_FALSE(t.FileExists("FMENCMOV.$$$"));
  EXPECT_FALSE(run.archiveUnderWay);
}

// Written in the background, the archive's failure is reported through the
// error trap at the latest where the closing waits for it: before the
// backup program, or before the maintenance's mark (or at the backup
// question itself, when it has failed by then).
TEST_F(BackupTest, ArchiveFailureGoesToTheErrorTrapWhereItIsWaitedFor) {
  for (const char* answer : {"S", "N"}) {
    SCOPED_TRACE(answer);
    test::TestRun t;
    fm::Run& run = t.run;
    run.params.CurrentDate = "15/03/98";
    t.WriteFile("FMPARAM.ARQ", test::ParamBuilder{}.Bytes());
    std::filesystem::create_directory(t.Data("FMENCMOV.BKP"));  // cannot be replaced
    t.console.Type(answer).Wait(1).Type("x");
    try {
      OfferBackup(run);
      FinishSafetyArchive(run);
      FAIL() << "the failed archive went unnoticed";
    } catch (const HandOff& h) {
      EXPECT_EQ(h.program, kMenuProgram);
    }
    EXPECT_EQ(t.console.Screen().RowText(22, 7, 14), "Erro  75");
    EXPECT_TRUE(t.launcher.started.empty());
  }
}

TEST_F(BackupTest, EachClosingsArchiveIsKeptUnderItsDateTheNewestKept) {
  t.WriteFile("FMPARAM.ARQ", test::ParamBuilder{}.Bytes());
  run.keepArchives = 3;
  std::filesystem::create_directory(t.Data("BKP"));
  for (const char* older : {"0980101.ZIP", "1260310.zip", "1260311.ZIP", "1260312.ZIP"})
    t.WriteFile(std::string("BKP/") + older, Bytes(5, 1));
  t.WriteFile("BKP/RESTORE-1260312-220000/FMCRAVUL.ARQ", Bytes(23, 2));
  for (const char* day : {"14/03/26", "15/03/26"}) {
    run.params.CurrentDate = day;
    t.console.Type("N");
    OfferBackup(run);
    FinishSafetyArchive(run);
  }
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(t.Data("BKP")))
    kept.push_back(entry.path().filename().string());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"1260312.ZIP", "1260314.ZIP", "1260315.ZIP",
                                            "RESTORE-1260312-220000"}));
  EXPECT_EQ(t.ReadFile("BKP/1260315.ZIP"), t.ReadFile("FMENCMOV.BKP"));
  EXPECT_EQ(Output("unzip -tqq '" + t.Data("BKP/1260314.ZIP").string() + "'").second, 0);
  // FMENCMOV.BKP written again in place, as an old closing on another PC or
  // a copy over it would: the week of archives is whole.
  const Bytes week[] = {t.ReadFile("BKP/1260314.ZIP"), t.ReadFile("BKP/1260315.ZIP")};
  t.WriteFile("FMENCMOV.BKP", Bytes(10, 0xEE));
  EXPECT_EQ(t.ReadFile("BKP/1260314.ZIP"), week[0]);
  EXPECT_EQ(t.ReadFile("BKP/1260315.ZIP"), week[1]);
  EXPECT_EQ(Output("unzip -tqq '" + t.Data("BKP/1260315.ZIP").string() + "'").second, 0);
}

Bytes Random(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
  return bytes;
}

// The data directory on a disk of its own that is nearly full: the closing
// keeps its archive by dropping the oldest kept archives first, as long as
// that leaves the room the maintenance needs, else keeps none and drops
// none; the journal says which, and the closing goes on either way. The
// closing runs in a child process with a small file system in memory
// mounted for it; it reports its journal and what BKP holds.
TEST(KeptArchives, OnANearlyFullDiskTheOldestGoFirstOrNoneAndTheClosingGoesOn) {
  constexpr std::size_t kData = 256 * 1024;  // a data file that does not deflate
  constexpr int kCannotSetUp = 3;
  struct Case {
    const char* what;
    std::size_t olderSize;  // of each of the three older kept archives
    std::vector<std::string> kept;
    std::vector<std::string> journal;  // lines expected, in order
  } cases[] = {
      {"dropping the oldest makes room",
       kData,
       {"1260311.ZIP", "1260312.ZIP", "1260315.ZIP"},
       {"kept archive BKP/1260310.ZIP dropped: the disk could not hold one more"}},
      {"dropping them all would not",
       32 * 1024,
       {"1260310.ZIP", "1260311.ZIP", "1260312.ZIP"},
       {"safety archive not kept as BKP/1260315.ZIP: the disk holds "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir outside;
    const std::filesystem::path disk = outside.path() / "disk";
    const std::filesystem::path report = outside.path() / "report";
    std::filesystem::create_directory(disk);
    const pid_t child = ::fork();
    if (child == 0) {
      if (::unshare(CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m") != 0)
        _exit(kCannotSetUp);
      ::setenv("TMPDIR", disk.c_str(), 1);
      std::ofstream out(report);
      {
        test::TestRun t;
        t.WriteFile("FMPARAM.ARQ", test::ParamBuilder{}.Bytes());
        t.WriteFile("FMGRANDE.ARQ", Random(kData, 1));
        for (const char* older : {"1260310.ZIP", "1260311.ZIP", "1260312.ZIP"})
          t.WriteFile(std::string("BKP/") + older, Random(c.olderSize, 2));
        // What is free once the archive is written: half as much again as
        // the data, so that its copy and the room for the maintenance (as
        // much again as the data) do not fit.
        struct statvfs st {};
        ::statvfs(t.dataDir.c_str(), &st);
        const std::size_t free = st.f_bavail * st.f_frsize;
        t.WriteFile("ENCHE.TXT", Bytes(free - kData * 5 / 2, 0));
        t.run.params.CurrentDate = "15/03/26";
        t.console.Type("N");
        OfferBackup(t.run);
        FinishSafetyArchive(t.run);
        for (const std::string& event : t.journal.events) out << "journal " << event << "\n";
        for (const auto& entry : std::filesystem::directory_iterator(t.Data("BKP")))
          out << "kept " << entry.path().filename().string() << "\n";
        out << "archive " << (Output("unzip -tqq '" + t.Data("FMENCMOV.BKP").string() + "'").second)
            << "\n";
      }
      out.close();
      _exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotSetUp) GTEST_SKIP() << "no file system of its own here";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(report);
    std::vector<std::string> journal, kept;
    std::string archiveStatus;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("journal ")) journal.push_back(line.substr(8));
      if (line.starts_with("kept ")) kept.push_back(line.substr(5));
      if (line.starts_with("archive ")) archiveStatus = line.substr(8);
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(archiveStatus, "0") << "the safety archive itself is whole";
    std::vector<std::string> copyLines;
    for (const std::string& line : journal)
      if (line.starts_with("kept archive") || line.starts_with("safety archive not kept"))
        copyLines.push_back(line);
    ASSERT_EQ(copyLines.size(), c.journal.size()) << ::testing::PrintToString(journal);
    for (std::size_t i = 0; i < copyLines.size(); ++i)
      EXPECT_TRUE(copyLines[i].starts_with(c.journal[i])) << copyLines[i];
  }
}

// Accepting the backup, the closing's first run keeps its archive before
// the backup program starts; the run that program starts again keeps its
// own in that one's place: one closing, one kept archive. The day's earlier
// closing keeps its own.
TEST(KeptArchives, ARestartByTheBackupProgramKeepsOneArchiveForItsClosing) {
  test::TestRun t;
  test::SmallMonthEndPharmacy(t);
  t.WriteFile("BKP/1260331.ZIP", Bytes(5, 1));  // the day closed once already
  t.WriteFile("RELAT/1260331.PRN", Bytes(5, 2));
  {
    fm::Run first(t.platform);
    first.shared = SharedInts{0, 1, 0};
    t.console.Type("SS");  // the network warning, then the backup
    RunAndHandOff(first);
    ASSERT_EQ(t.launcher.started.back().program, kBackupProgram);
  }
  EXPECT_TRUE(t.FileExists("BKP/1260331-2.ZIP"));
  {
    fm::Run again(t.platform);
    again.shared = SharedInts{-5, 1, 0};
    t.console.Type("010426SS").Key(FakeConsole::kEnter).Key(FakeConsole::kEnter);
    t.console.Wait(1).Type("S");
    RunAndHandOff(again);
    EXPECT_EQ(test::MovementDate(t), test::kNextDay);
  }
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(t.Data("BKP")))
    kept.push_back(entry.path().filename().string());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"1260331-2.ZIP", "1260331.ZIP"}));
  EXPECT_EQ(t.ReadFile("BKP/1260331.ZIP"), Bytes(5, 1));
}

TEST_F(BackupTest, YesHandsControlToTheBackupProgramWithMinusFive) {
  t.WriteFile("FMPARAM.ARQ", test::ParamBuilder{}.Bytes());
  t.run.shared = SharedInts{0, 1, 1234};
  bool checked = false;
  t.launcher.onStart = [&](const std::string& program, const SharedInts& shared) {
    EXPECT_EQ(program, kBackupProgram);
    EXPECT_EQ(shared, (SharedInts{-5, 1, 1234}));
    EXPECT_NE(t.run.slots[slot::kParam], nullptr);
    EXPECT_TRUE(t.FileExists("FMLOCK.ARQ"));
    EXPECT_TRUE(t.FileExists("FMENCMOV.BKP"));
    checked = true;
  };
  t.console.Type("S").Type("S");  // "Confirma", then "Deseja gravar back-up"
  EXPECT_EQ(t.RunToHandOff(), kBackupProgram);
  EXPECT_TRUE(checked);
  EXPECT_TRUE(AnyQuestion(t, "Confirma"));
  EXPECT_EQ(t.console.KeysLeft(), 0u);
}

TEST_F(BackupTest, RestartByTheBackupProgramSkipsTheStepsItHadAlready) {
  struct Case {
    std::int16_t chainStatus;
    bool restart;
  } cases[] = {{-5, true}, {-6, true}, {-32768, true}, {-4, false}, {0, false}};
  for (const auto& c : cases) {
    test::TestRun t;
    t.WriteFile("FMPARAM.ARQ", test::ParamBuilder{}.Bytes());
    t.WriteFile("relogio.exe", Bytes(64, 0x90));
    const Bytes venda1 = test::QuoteFile({test::Quote('X', 1), test::Quote('X', 2)});
    const Bytes venda2 = test::Quote(' ', 3);
    {
      std::ofstream(t.driveRoot / "FRENTE" / "VENDA1.TXT", std::ios::binary)
          .write(reinterpret_cast<const char*>(venda1.data()), 44 * 2);
      std::ofstream(t.driveRoot / "FRENTE" / "VENDA2.TXT", std::ios::binary)
          .write(reinterpret_cast<const char*>(venda2.data()), 44);
    }
    t.run.shared = SharedInts{c.chainStatus, 1, 0};
    const auto before = t.Snapshot();
    t.console.Key(FakeConsole::kEsc);  // at the first thing asked
    EXPECT_EQ(t.RunToHandOff(), kMenuProgram) << c.chainStatus;
    EXPECT_EQ(AnyQuestion(t, "Confirma"), !c.restart) << c.chainStatus;
    ASSERT_EQ(t.launcher.started.size(), 1u);
    EXPECT_EQ(t.launcher.started[0].shared.ChainStatus, c.chainStatus);
    if (c.restart) {
      // Straight from the guard to the clock program: no quote file touched
      // and no data file (the archive begun again behind the date entry may
      // have been finished before the ESC).
      EXPECT_EQ(t.shell.commands.size(), 1u) << c.chainStatus;
      auto after = t.Snapshot();
      std::erase_if(after, [](const auto& f) {
        return f.first == "dados/FMLOCK.ARQ" || f.first == "dados/FMENCMOV.BKP";
      });
      EXPECT_EQ(after, before) << c.chainStatus;
    } else {
      EXPECT_TRUE(t.shell.commands.empty()) << c.chainStatus;
    }
  }
}

TEST_F(BackupTest, RestartIsStillBlockedByALeftoverPreviousVersion) {
  t.WriteFile("FMPARAM.ARQ", test::ParamBuilder{}.Bytes());
  t.WriteFile("FMPRODIX.ANT", Bytes(2, 0));
  t.WriteFile("relogio.exe", Bytes(64, 0x90));
  t.run.shared = SharedInts{-5, 1, 0};
  t.console.Type("x");
  EXPECT_EQ(t.RunToHandOff(), kMenuProgram);
  ASSERT_EQ(t.console.snapshots.size(), 1u);
  EXPECT_EQ(t.console.snapshots[0].RowText(12, 7, 28), "Encerramento Bloqueado");
  EXPECT_TRUE(t.shell.commands.empty());
}

TEST_F(BackupTest, ClockProgramRunsOnlyWhenInstalledAndLeavesTheScreenAsItWas) {
  struct Case {
    const char* what;
    const char* name;  // nullptr: no file
    std::size_t length;
    bool runs;
  } cases[] = {
      {"missing", nullptr, 0, false},
      {"empty", "relogio.exe", 0, false},
      {"installed", "relogio.exe", 2048, true},
      {"installed under another case", "RELOGIO.EXE", 10, true},
  };
  for (const auto& c : cases) {
    test::TestRun t;
    t.run.params.ForeColor = 15;
    t.run.params.BackColor = 1;
    t.run.screen.FrameTitle = " ENCERRAR MOVIMENTO ";
    DrawFrame(t.run);
    PrintAt(t.run, 11, 8, "antes");
    if (c.name) t.WriteFile(c.name, Bytes(c.length, 0x4D));
    t.shell.onRun = [&](const std::string&) {
      TextScreen& s = t.console.Screen();
      s.SetWindow(1, 25);
      s.SetColors(7, 0);
      s.ClearWindow();
      s.Print("relogio: 10:00:00");
    };
    const TextScreen before = t.console.Screen();
    const auto files = t.Snapshot();
    RunClockProgram(t.run);
    if (c.runs) {
      ASSERT_EQ(t.shell.commands.size(), 1u) << c.what;
      EXPECT_EQ(t.shell.commands[0], ShellQuoted(t.Data(c.name).string())) << c.what;
    } else {
      EXPECT_TRUE(t.shell.commands.empty()) << c.what;
    }
    EXPECT_TRUE(t.console.Screen() == before) << c.what;
    EXPECT_EQ(t.Snapshot(), files) << c.what << ": a file was created or changed";
  }
}

TEST(ShellQuoted, TheShellSeesExactlyTheText) {
  for (std::string text : {"/dados/relogio.exe", "/a b/relogio.exe", "/it's/x", "/$(false)/`x`",
                           "/\"q\"\\n/*", "''"}) {
    EXPECT_EQ(Output("printf %s " + ShellQuoted(text)), std::make_pair(text, 0)) << text;
  }
}

}  // namespace
}  // namespace fm
