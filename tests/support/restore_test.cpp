#include "support/restore.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "closing/closing_sequence.h"
#include "fixtures/small_pharmacy.h"
#include "fixtures/test_run.h"
#include "platform/dos_error.h"
#include "platform/fake/forwarding_file_system.h"
#include "platform/posix/zip_format.h"

namespace fm {
namespace {

using test::Files;

// The maintenance fails for good (disk full) as it moves the walk-in entry
// file aside: the month-end maintenance is done, the daily one begun.
class FullDiskAtTheWalkInRename : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  void Rename(const std::string& from, const std::string& to) override {
    if (from == "FMCRAVUL.ARQ") throw DosError(dos::kDiskFull, "rename " + from + ": disk full");
    real_.Rename(from, to);
  }
};

// A closing of the small pharmacy stopped in its daily maintenance; with
// `chainStatus` -5, the one the backup program started again.
void StopAClosingInItsMaintenance(test::TestRun& t, std::int16_t chainStatus = 0) {
  FullDiskAtTheWalkInRename files(t.files);
  Platform platform = t.platform.With(files);
  Run run(platform);
  run.shared = SharedInts{chainStatus, 1, 0};
  if (chainStatus > -5) {
    test::AnswerMonthEndClosing(t.console);
  } else {
    // From the guard straight to the date: no network warning, no backup.
    t.console.Type("010426SS").Key(FakeConsole::kEnter).Key(FakeConsole::kEnter);
    t.console.Wait(1).Type("S");
  }
  t.console.Wait(1).Type("x");  // the fatal screen's key
  RunAndHandOff(run);
  ASSERT_TRUE(t.FileExists("FMENCMOV.ANT"));
  ASSERT_TRUE(t.FileExists("FMCLIRL.ANT"));
}

struct Said {
  int status = 0;
  std::string text;
};

Said Restore(test::TestRun& t, const std::function<int(const support::RestoreContext&)>& how) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = ::open_memstream(&buffer, &size);
  Said said;
  said.status = how({t.files, t.archive, t.journal, out, "20260331-221500"});
  std::fclose(out);
  said.text.assign(buffer, size);
  std::free(buffer);
  return said;
}

Said RestoreInterrupted(test::TestRun& t) {
  return Restore(
      t, [](const support::RestoreContext& c) { return support::RestoreInterruptedClosing(c); });
}

// The master files a closing leaves, those deleted at its end aside.
Files Closed(test::TestRun& t) {
  Run run(t.platform);
  run.shared = SharedInts{0, 1, 0};
  test::AnswerMonthEndClosing(t.console);
  RunAndHandOff(run);
  EXPECT_EQ(test::MovementDate(t), test::kNextDay);
  Files masters = test::DataFiles(t);
  std::erase_if(masters, [](const auto& file) { return file.first == "FMLOCK.ARQ"; });
  return masters;
}

TEST(Restore, BringsBackTheDayBeforeTheStoppedClosingAndItClosesAgainAlike) {
  test::TestRun reference;
  test::SmallMonthEndPharmacy(reference);
  const Files uninterrupted = Closed(reference);

  test::TestRun t;
  test::SmallMonthEndPharmacy(t);
  const Files before = test::DataFiles(t);
  StopAClosingInItsMaintenance(t);
  const Files interrupted = test::DataFiles(t);

  const Said said = RestoreInterrupted(t);
  EXPECT_EQ(said.status, 0) << said.text;
  EXPECT_EQ(test::DataFiles(t), before) << said.text;
  EXPECT_NE(said.text.find("maintenance mark: FMENCMOV.ANT, the closing of 31/03/26 to 01/04/26"),
            std::string::npos)
      << said.text;
  EXPECT_NE(said.text.find("the movement date is 31/03/26: the day can be closed again"),
            std::string::npos)
      << said.text;
  // Whatever was replaced or removed is kept: with what is in place now it
  // makes the interrupted state again.
  Files aside;
  for (const auto& entry :
       std::filesystem::directory_iterator(t.Data("BKP/RESTORE-20260331-221500")))
    aside[entry.path().filename().string()] =
        t.ReadFile("BKP/RESTORE-20260331-221500/" + entry.path().filename().string());
  for (const auto& [name, bytes] : interrupted) {
    auto moved = aside.find(name);
    auto kept = before.find(name);
    const bool there = (moved != aside.end() && moved->second == bytes) ||
                       (moved == aside.end() && kept != before.end() && kept->second == bytes);
    EXPECT_TRUE(there) << name << " of the interrupted state is lost";
  }
  EXPECT_TRUE(aside.count("FMENCMOV.ANT"));

  EXPECT_EQ(Closed(t), uninterrupted);
}

TEST(Restore, RefusesAndChangesNothing) {
  struct Case {
    const char* what;
    std::function<void(test::TestRun&)> spoil;  // after the stopped closing
    const char* why;
    bool stopped = true;  // a closing stopped in its maintenance first
  } cases[] = {
      {"a completed closing", [](test::TestRun& t) { Closed(t); }, "no closing stopped", false},
      {"a damaged archive",
       [](test::TestRun& t) {
         test::Bytes archive = t.ReadFile("FMENCMOV.BKP");
         archive[60] ^= 0x01;  // in the first member's data
         t.WriteFile("FMENCMOV.BKP", archive);
       },
       "is damaged"},
      {"an archive of an earlier day",
       [](test::TestRun& t) { t.WriteFile("FMENCMOV.BKP", t.ReadFile("BKP/1260330.ZIP")); },
       "was not made by the closing of 31/03/26"},
      {"no archive", [](test::TestRun& t) { std::filesystem::remove(t.Data("FMENCMOV.BKP")); },
       "there is no archive"},
      {"a stray beside the mark", [](test::TestRun& t) { t.WriteFile("README.ANT", {'r'}); },
       "README.ANT must be moved away by hand"},
      {"a data file that is a symbolic link",
       [](test::TestRun& t) {
         std::filesystem::rename(t.Data("FMPROD.ARQ"), t.temp.path() / "FMPROD.ARQ");
         std::filesystem::create_symlink("../FMPROD.ARQ", t.Data("FMPROD.ARQ"));
       },
       "FMPROD.ARQ is a symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestRun t;
    test::SmallMonthEndPharmacy(t);
    if (std::string(c.what) == "an archive of an earlier day") {
      // The archive of the day before, kept as the closings keep them.
      std::filesystem::create_directories(t.Data("BKP"));
      t.archive.Begin("FMENCMOV.BKP", {});
      t.archive.Finish();
      t.archive.KeepCopy("FMENCMOV.BKP", "BKP", "1260330.ZIP", 7, 0);
      t.WriteFile("FMVVISTA.AMV", test::Bytes(20, 7));  // the day after differs
    }
    if (c.stopped) StopAClosingInItsMaintenance(t);
    c.spoil(t);
    const auto everything = t.Snapshot();
    const Said said = RestoreInterrupted(t);
    EXPECT_EQ(said.status, 1) << said.text;
    EXPECT_NE(said.text.find(c.why), std::string::npos) << said.text;
    EXPECT_EQ(t.Snapshot(), everything);
  }
}

TEST(Restore, RefusesWhileAnotherPcHoldsADataFile) {
  test::TestRun t;
  test::SmallMonthEndPharmacy(t);
  StopAClosingInItsMaintenance(t);
  auto otherPc = t.files.Open("FMPROD.ARQ", 100, ShareMode::Shared);
  const auto everything = t.Snapshot();
  const Said said = RestoreInterrupted(t);
  EXPECT_EQ(said.status, 1);
  EXPECT_NE(said.text.find("another PC has FMPROD.ARQ open"), std::string::npos) << said.text;
  EXPECT_EQ(t.Snapshot(), everything);
}

Said RestoreFrom(test::TestRun& t, const std::string& day, std::vector<std::string> names) {
  return Restore(
      t, [&](const support::RestoreContext& c) { return support::RestoreFromDay(c, day, names); });
}

TEST(Restore, TakesChosenFilesFromTheArchiveOfAnEarlierDay) {
  test::TestRun t;
  test::SmallMonthEndPharmacy(t);
  const Files before = test::DataFiles(t);
  Closed(t);
  const test::Bytes closedCustomers = t.ReadFile("FMCLIRL.ARQ");
  t.WriteFile("FMCRAVUL.ARQ", test::Bytes(7, 0xEE));  // found damaged days later

  const Said said = RestoreFrom(t, "31/03/26", {"fmcravul.arq", "FMCLIRL.ARQ"});
  EXPECT_EQ(said.status, 0) << said.text;
  EXPECT_EQ(t.ReadFile("FMCRAVUL.ARQ"), before.at("FMCRAVUL.ARQ"));
  EXPECT_EQ(t.ReadFile("FMCLIRL.ARQ"), before.at("FMCLIRL.ARQ"));
  EXPECT_EQ(t.ReadFile("BKP/RESTORE-20260331-221500/FMCRAVUL.ARQ"), test::Bytes(7, 0xEE));
  EXPECT_EQ(t.ReadFile("BKP/RESTORE-20260331-221500/FMCLIRL.ARQ"), closedCustomers);

  struct Refusal {
    std::string day;
    std::vector<std::string> names;
    int status;
    const char* why;
  } refusals[] = {
      {"31/03/26", {"FMNADA.ARQ"}, 1, "holds no FMNADA.ARQ"},
      {"30/03/26", {"FMCRAVUL.ARQ"}, 1, "there is no archive BKP/1260330.ZIP"},
      {"31/02/26x", {"FMCRAVUL.ARQ"}, 2, "is not a day"},
  };
  for (const auto& r : refusals) {
    const auto everything = t.Snapshot();
    const Said refused = RestoreFrom(t, r.day, r.names);
    EXPECT_EQ(refused.status, r.status) << r.day;
    EXPECT_NE(refused.text.find(r.why), std::string::npos) << refused.text;
    EXPECT_EQ(t.Snapshot(), everything) << r.day;
  }
  // Not while a closing is stopped in its maintenance.
  t.WriteFile("FMENCMOV.ANT", {});
  EXPECT_EQ(RestoreFrom(t, "1260331", {"FMCRAVUL.ARQ"}).status, 1);
}

// The day closed twice (its own date typed again at the date entry, "VOCE
// NAO MUDOU O DIA" answered S): each closing keeps its archive, the second
// beside the first, and the restore takes the day's last unless told which,
// saying so.
TEST(Restore, FromADayClosedTwiceTakesTheOneNamedAndSaysWhich) {
  test::TestRun t;
  test::SmallMonthEndPharmacy(t);
  const Files before = test::DataFiles(t);
  {
    fm::Run again(t.platform);
    again.shared = SharedInts{0, 1, 0};
    t.console.Type("SN").Type("310326SS").Key(FakeConsole::kEnter).Key(FakeConsole::kEnter);
    t.console.Wait(1).Type("S");
    RunAndHandOff(again);
    EXPECT_EQ(test::MovementDate(t), test::kClosedDay);
  }
  const test::Bytes first = t.ReadFile("BKP/1260331.ZIP");
  Closed(t);
  EXPECT_EQ(t.ReadFile("BKP/1260331.ZIP"), first) << "the second closing replaced the first's";
  ASSERT_TRUE(t.FileExists("BKP/1260331-2.ZIP"));
  EXPECT_NE(t.ReadFile("BKP/1260331-2.ZIP"), first);
  t.WriteFile("FMCRAVUL.ARQ", test::Bytes(7, 0xEE));

  struct Case {
    const char* day;
    const char* taken;
    const char* note;  // "" when none is said
  } cases[] = {
      {"31/03/26", "BKP/1260331-2.ZIP",
       "taking BKP/1260331-2.ZIP, closing 2 of 31/03/26 (the last); also kept: 31/03/26-1 "
       "(BKP/1260331.ZIP)\n"},
      {"31/03/26-1", "BKP/1260331.ZIP",
       "taking BKP/1260331.ZIP, closing 1 of 31/03/26; also kept: 31/03/26-2 "
       "(BKP/1260331-2.ZIP)\n"},
      {"1260331-2", "BKP/1260331-2.ZIP",
       "taking BKP/1260331-2.ZIP, closing 2 of 31/03/26 (the last)"},
  };
  for (const auto& c : cases) {
    const Said said = RestoreFrom(t, c.day, {"FMCRAVUL.ARQ"});
    EXPECT_EQ(said.status, 0) << said.text;
    EXPECT_NE(said.text.find(c.note), std::string::npos) << said.text;
    EXPECT_NE(said.text.find(std::string(" from ") + c.taken + " ("), std::string::npos)
        << said.text;
  }
  // The first closing's archive holds the day as it was before either.
  EXPECT_EQ(RestoreFrom(t, "31/03/26-1", {"FMCRAVUL.ARQ"}).status, 0);
  EXPECT_EQ(t.ReadFile("FMCRAVUL.ARQ"), before.at("FMCRAVUL.ARQ"));
  EXPECT_EQ(RestoreFrom(t, "31/03/26-3", {"FMCRAVUL.ARQ"}).status, 1);
}

// Taking files back from an earlier day's archive waits for a quiet
// directory: a closing running on another PC holds the parameter file from
// its start, and a PC at work on any data file may have read what would
// change, whichever files are taken back.
TEST(Restore, FromADayRefusesWhileAClosingRunsOrAnyDataFileIsHeld) {
  struct Case {
    const char* file;
    bool recordLock;
    const char* why;
  } cases[] = {
      {"FMPARAM.ARQ", false, "a closing is under way, or another PC has FMPARAM.ARQ open"},
      {"FMPROD.ARQ", true, "another PC has FMPROD.ARQ open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    test::TestRun t;
    test::SmallMonthEndPharmacy(t);
    Closed(t);
    t.WriteFile("FMCRAVUL.ARQ", test::Bytes(7, 0xEE));
    auto otherPc = t.files.Open(c.file, 1, ShareMode::Shared);
    if (c.recordLock)
      otherPc->LockRecord(2);
    else
      otherPc->LockWhole();
    const auto everything = t.Snapshot();
    const Said said = RestoreFrom(t, "31/03/26", {"FMCRAVUL.ARQ"});
    EXPECT_EQ(said.status, 1) << said.text;
    EXPECT_NE(said.text.find(c.why), std::string::npos) << said.text;
    EXPECT_EQ(t.Snapshot(), everything);
  }
}

// Previous versions with no mark to name their closing (an old closing
// stopped, the mark deleted by hand) block the closing. --restore shows what
// each holds against the file now and the days kept archives bring back;
// --restore --from takes files back and moves the .ANT files aside, which
// unblocks the closing.
TEST(Restore, PreviousVersionsNoMarkNamesHaveAWayOutThroughAKeptArchive) {
  test::TestRun t;
  test::SmallMonthEndPharmacy(t);
  const Files before = test::DataFiles(t);
  Closed(t);
  test::Bytes older = t.ReadFile("FMCRAVUL.ARQ");
  older.at(4) ^= 0xFF;
  t.WriteFile("FMCRAVUL.ANT", older);
  t.WriteFile("FMCLIRL.ANT", t.ReadFile("FMCLIRL.ARQ"));
  t.WriteFile("FM00019.ANT", test::Bytes(3, 1));
  t.files.Delete("FM00019.ARQ");
  // Days closed twice: each listed once, the first's archive dropped or not.
  t.WriteFile("BKP/1260330-2.ZIP", t.ReadFile("BKP/1260331.ZIP"));
  t.WriteFile("BKP/1260331-2.ZIP", t.ReadFile("BKP/1260331.ZIP"));

  const auto everything = t.Snapshot();
  const Said shown = RestoreInterrupted(t);
  EXPECT_EQ(shown.status, 1) << shown.text;
  const std::string size = std::to_string(older.size());
  for (const std::string& line :
       {"FMCRAVUL.ANT: " + size + " bytes; FMCRAVUL.ARQ now " + size +
            " bytes, differing from byte 5",
        "FMCLIRL.ANT: " + std::to_string(t.ReadFile("FMCLIRL.ARQ").size()) +
            " bytes; FMCLIRL.ARQ now " + std::to_string(t.ReadFile("FMCLIRL.ARQ").size()) +
            " bytes, the same bytes",
        std::string("FM00019.ANT: 3 bytes; there is no FM00019.ARQ now"),
        std::string("kept archives: 30/03/26 and 31/03/26\n"),
        std::string("no FMENCMOV.ANT names the closing that left FM00019.ANT, FMCLIRL.ANT and "
                    "FMCRAVUL.ANT"),
        std::string("fmencmov --restore --from DAY FILE...")})
    EXPECT_NE(shown.text.find(line), std::string::npos) << line << "\n" << shown.text;
  EXPECT_EQ(t.Snapshot(), everything);

  const Said said = RestoreFrom(t, "31/03/26", {"FMCRAVUL.ARQ"});
  EXPECT_EQ(said.status, 0) << said.text;
  EXPECT_NE(said.text.find("no longer block the closing"), std::string::npos) << said.text;
  EXPECT_EQ(t.ReadFile("FMCRAVUL.ARQ"), before.at("FMCRAVUL.ARQ"));
  EXPECT_TRUE(t.files.Find("*.ANT").empty());
  EXPECT_EQ(t.ReadFile("BKP/RESTORE-20260331-221500/FMCRAVUL.ANT"), older);
  EXPECT_EQ(t.ReadFile("BKP/RESTORE-20260331-221500/FM00019.ANT"), test::Bytes(3, 1));
}

// Thousands of .ANT files are said in lines a screen shows, not one line
// of every name.
TEST(Restore, ThousandsOfAntFilesAreSummarised) {
  test::TestRun t;
  test::SmallMonthEndPharmacy(t);
  for (int n = 0; n < 2000; ++n) t.WriteFile("FM" + std::to_string(10000 + n) + ".ANT", {});
  const Said said = RestoreInterrupted(t);
  EXPECT_EQ(said.status, 1);
  EXPECT_NE(said.text.find("FM10009.ANT and 1990 more (2000 in all)"), std::string::npos)
      << said.text;
  std::size_t longest = 0;
  for (std::size_t at = 0, end; at < said.text.size(); at = end + 1) {
    end = said.text.find('\n', at);
    if (end == std::string::npos) end = said.text.size();
    longest = std::max(longest, end - at);
  }
  EXPECT_LT(longest, 400u) << said.text;
}

// A restore that finds every file as archived replaces nothing and leaves
// no empty folder behind.
TEST(Restore, FromADayThatReplacesNothingMakesNoFolder) {
  test::TestRun t;
  test::SmallMonthEndPharmacy(t);
  Closed(t);
  const Said said = RestoreFrom(t, "31/03/26", {"FMPROD.ARQ"});
  EXPECT_EQ(said.status, 0) << said.text;
  EXPECT_NE(said.text.find("(1 were as archived); nothing was replaced"), std::string::npos)
      << said.text;
  EXPECT_FALSE(t.FileExists("BKP/RESTORE-20260331-221500"));
}

// Started again by the backup program (ChainStatus -5), the closing makes
// its own archive before its mark: one more sale recorded by another PC
// while the backup ran is in it, and comes back with the restore; with no
// archive at all, one is made.
TEST(Restore, AfterTheBackupProgramTheRestartedClosingsOwnArchiveIsRestored) {
  for (const bool earlierArchive : {true, false}) {
    SCOPED_TRACE(earlierArchive ? "the first run's archive there" : "no archive");
    test::TestRun t;
    test::SmallMonthEndPharmacy(t);
    if (earlierArchive) {
      t.archive.Begin("FMENCMOV.BKP", {});
      t.archive.Finish();
    }
    test::Bytes sales = t.ReadFile("FMVVISTA.AMV");
    sales.resize(sales.size() + 20, 3);  // the sale recorded meanwhile
    t.WriteFile("FMVVISTA.AMV", sales);
    const Files before = test::DataFiles(t);
    StopAClosingInItsMaintenance(t, -5);
    const Said said = RestoreInterrupted(t);
    EXPECT_EQ(said.status, 0) << said.text;
    EXPECT_EQ(test::DataFiles(t), before) << said.text;
  }
}

// The oldest history file, which the month-end rotation deletes, there
// before the closing or not: after the restore it is as it was.
TEST(Restore, PutsTheHistoryFilesBackAsTheRotationFoundThem) {
  for (const bool oldest : {true, false}) {
    SCOPED_TRACE(oldest ? "with fmhistum.xxx" : "without fmhistum.xxx");
    test::TestRun t;
    test::SmallMonthEndPharmacy(t);
    if (!oldest) std::filesystem::remove(t.Data("fmhistum.xxx"));
    const Files before = test::DataFiles(t);
    StopAClosingInItsMaintenance(t);
    ASSERT_EQ(t.ReadFile("fmhistum.xxx"), test::Bytes(4, 'u'));  // rotated
    const Said said = RestoreInterrupted(t);
    EXPECT_EQ(said.status, 0) << said.text;
    EXPECT_EQ(test::DataFiles(t), before) << said.text;
    EXPECT_EQ(t.FileExists("fmhistum.xxx"), oldest);
  }
}

// Names a data directory on a shared disk may hold: one left by a Mac
// client, one with a colon. Archived, they are restored like any other.
TEST(Restore, TakesBackEveryNameThatStaysInTheDataDirectory) {
  test::TestRun t;
  test::SmallMonthEndPharmacy(t);
  t.WriteFile("._FMPROD.ARQ", test::Bytes(4, 'm'));
  t.WriteFile("a:b.ARQ", test::Bytes(3, 'c'));
  const Files before = test::DataFiles(t);
  StopAClosingInItsMaintenance(t);
  std::filesystem::remove(t.Data("._FMPROD.ARQ"));
  const Said said = RestoreInterrupted(t);
  EXPECT_EQ(said.status, 0) << said.text;
  EXPECT_EQ(test::DataFiles(t), before) << said.text;

  // From the archive kept for the day, the others beside them do not stand
  // in the way.
  t.WriteFile("FMCLIRL.ARQ", test::Bytes(2, 0xEE));
  t.WriteFile("a:b.ARQ", test::Bytes(1, 0xEE));
  const Said chosen = RestoreFrom(t, "31/03/26", {"FMCLIRL.ARQ", "A:B.ARQ"});
  EXPECT_EQ(chosen.status, 0) << chosen.text;
  EXPECT_EQ(t.ReadFile("FMCLIRL.ARQ"), before.at("FMCLIRL.ARQ"));
  EXPECT_EQ(t.ReadFile("a:b.ARQ"), before.at("a:b.ARQ"));
}

// A stored ZIP of `members` (name, bytes), its headers as the writer makes
// them, for names no writer of ours would store.
std::string CraftedArchive(const std::vector<std::pair<std::string, std::string>>& members) {
  std::vector<std::uint8_t> archive, directory;
  for (const auto& [name, bytes] : members) {
    posix::zip::EntryFields e;
    e.name = name;
    e.size = e.compressedSize = bytes.size();
    e.crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    e.localOffset = archive.size();
    posix::zip::AppendLocalHeader(archive, e);
    archive.insert(archive.end(), bytes.begin(), bytes.end());
    posix::zip::AppendCentralEntry(directory, e);
  }
  const std::size_t directorySize = directory.size();
  posix::zip::AppendEnd(directory, members.size(), archive.size(), directorySize);
  archive.insert(archive.end(), directory.begin(), directory.end());
  return std::string(archive.begin(), archive.end());
}

// An archive whose names lead out of the data directory: each is said and
// left out, and the others are restored all the same.
TEST(Restore, ANameThatLeadsOutOfTheDataDirectoryIsSaidAndLeftOut) {
  test::TestRun t;
  test::SmallMonthEndPharmacy(t);
  const std::string archive = CraftedArchive({{"../FORA.ARQ", "out"},
                                              {"FMCLIRL.ARQ", "ok"},
                                              {"SUB/DENTRO.ARQ", "in"},
                                              {"..", "up"},
                                              {"C:\\FMPROD.ARQ", "dos"}});
  t.WriteFile("BKP/1260330.ZIP", test::Bytes(archive.begin(), archive.end()));
  const Said said = RestoreFrom(
      t, "30/03/26", {"../FORA.ARQ", "FMCLIRL.ARQ", "sub/dentro.arq", "..", "C:\\FMPROD.ARQ"});
  EXPECT_EQ(said.status, 0) << said.text;
  EXPECT_EQ(t.ReadFile("FMCLIRL.ARQ"), (test::Bytes{'o', 'k'}));
  for (const char* name : {"../FORA.ARQ", "SUB/DENTRO.ARQ", "..", "C:\\FMPROD.ARQ"})
    EXPECT_NE(said.text.find("skipped: \"" + std::string(name) + "\""), std::string::npos)
        << name << ": " << said.text;
  EXPECT_FALSE(std::filesystem::exists(t.temp.path() / "FORA.ARQ"));
  EXPECT_FALSE(std::filesystem::exists(t.Data("SUB")));
  EXPECT_FALSE(std::filesystem::exists(t.Data("C:\\FMPROD.ARQ")));
}

// A symbolic link that leads nowhere, named like a member, stands in the way
// of the restore as a file would: it is moved aside and the member written.
TEST(Restore, MovesADanglingLinkNamedLikeAMemberAsideLikeAFile) {
  test::TestRun t;
  test::SmallMonthEndPharmacy(t);
  const Files before = test::DataFiles(t);
  StopAClosingInItsMaintenance(t);
  std::filesystem::remove(t.Data("FMPROD.ARQ"));
  std::filesystem::create_symlink("NADA.ARQ", t.Data("FMPROD.ARQ"));
  const Said said = RestoreInterrupted(t);
  EXPECT_EQ(said.status, 0) << said.text;
  EXPECT_EQ(test::DataFiles(t), before) << said.text;
  EXPECT_TRUE(std::filesystem::is_symlink(t.Data("BKP/RESTORE-20260331-221500/FMPROD.ARQ")));

  std::filesystem::remove(t.Data("FMCLIRL.ARQ"));
  std::filesystem::create_symlink("NADA.ARQ", t.Data("FMCLIRL.ARQ"));
  const Said chosen = RestoreFrom(t, "31/03/26", {"FMCLIRL.ARQ"});
  EXPECT_EQ(chosen.status, 0) << chosen.text;
  EXPECT_EQ(t.ReadFile("FMCLIRL.ARQ"), before.at("FMCLIRL.ARQ"));
}

}  // namespace
}  // namespace fm
