#include "platform/posix/posix_file_system.h"

#include "platform/dos_pattern.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <fstream>
#include <latch>
#include <thread>

#include "fixtures/test_run.h"
#include "platform/dos_error.h"
#include "platform/fake/host_file.h"
#include "platform/record_cache.h"

namespace fm::posix {
namespace {

using test::Bytes;
using test::ErrorOf;

class PosixFileSystemTest : public ::testing::Test {
 protected:
  void Write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  test::TestRun t;
  PosixFileSystem& fs = t.hostFiles;
};

TEST_F(PosixFileSystemTest, NamesAreLookedUpWithoutRegardToCase) {
  Write(t.Data("fmparam.arq"), "abc");
  EXPECT_TRUE(fs.Exists("FMPARAM.ARQ"));
  EXPECT_EQ(fs.HostPath("FMPARAM.ARQ"), t.Data("fmparam.arq"));
  // A file to be created gets the name as the program writes it.
  EXPECT_EQ(fs.HostPath("FMESTAT.ARQ"), t.Data("FMESTAT.ARQ"));
  std::filesystem::rename(t.driveRoot / "FRENTE", t.driveRoot / "frente");
  Write(t.driveRoot / "frente" / "Venda1.txt", "x");
  EXPECT_EQ(fs.HostPath("\\FRENTE\\VENDA1.TXT"), t.driveRoot / "frente" / "Venda1.txt");
}

TEST_F(PosixFileSystemTest, OpenCreatesAMissingFileButNotAMissingDirectory) {
  auto file = fs.Open("NOVO.ARQ", 10, ShareMode::Shared);
  EXPECT_TRUE(std::filesystem::exists(t.Data("NOVO.ARQ")));
  EXPECT_EQ(file->RecordCount(), 0);
  EXPECT_EQ(ErrorOf([&] { fs.Open("\\NADA\\VENDA1.TXT", 44, ShareMode::Shared); }), 76);
}

TEST_F(PosixFileSystemTest, RecordsCountWholeRecordsAndReadZerosPastTheEnd) {
  Write(t.Data("MOV.AMV"), std::string(41, 'a'));
  auto file = fs.Open("MOV.AMV", 20, ShareMode::Shared);
  EXPECT_EQ(file->RecordCount(), 2);
  Bytes record(20, 0xFF);
  file->Read(3, record);
  EXPECT_EQ(record[0], 'a');  // the trailing byte of record 3
  EXPECT_EQ(record[1], 0);
  file->Read(9, record);
  EXPECT_EQ(record, Bytes(20, 0));
  file->Write(4, Bytes(20, 'z'));
  EXPECT_EQ(file->ByteLength(), 80);
  EXPECT_EQ(ErrorOf([&] { file->Read(0, record); }), 63);
}

TEST_F(PosixFileSystemTest, ExclusiveOpenConflictsWithAnyOtherOpen) {
  auto shared1 = fs.Open("VENDA.ARQ", 44, ShareMode::Shared);
  auto shared2 = fs.Open("VENDA.ARQ", 44, ShareMode::Shared);
  EXPECT_EQ(ErrorOf([&] { fs.Open("VENDA.ARQ", 44, ShareMode::Exclusive); }), 70);
  shared1.reset();
  shared2.reset();
  auto exclusive = fs.Open("VENDA.ARQ", 44, ShareMode::Exclusive);
  EXPECT_EQ(ErrorOf([&] { fs.Open("VENDA.ARQ", 44, ShareMode::Shared); }), 70);
}

TEST_F(PosixFileSystemTest, LocksConflictBetweenOpensAndCloseDropsOnlyItsOwn) {
  auto a = fs.Open("FMPARFIN.ARQ", 89, ShareMode::Shared);
  auto b = fs.Open("FMPARFIN.ARQ", 89, ShareMode::Shared);
  auto c = fs.Open("FMPARFIN.ARQ", 89, ShareMode::Shared);
  a->LockRecord(1);
  EXPECT_EQ(ErrorOf([&] { b->LockRecord(1); }), 70);
  EXPECT_EQ(ErrorOf([&] { b->LockWhole(); }), 70);
  EXPECT_EQ(ErrorOf([&] { b->LockRecord(2); }), 0);  // record 2 is free
  c.reset();  // closing another open of the same file keeps a's lock
  EXPECT_EQ(ErrorOf([&] { b->LockRecord(1); }), 70);
  a->UnlockRecord(1);
  EXPECT_EQ(ErrorOf([&] { b->LockRecord(1); }), 0);
}

// The closing's hold on a movement file it has read: the others read on and
// lock it shared, a lock to write anywhere in it waits; taken over a
// whole-file lock, it leaves no moment at which another could lock to write.
TEST_F(PosixFileSystemTest, ASharedWholeFileLockLetsOthersReadButNotLockToWrite) {
  Write(t.Data("FMVPRAVU.AMV"), std::string(46, 'v'));
  auto closing = fs.Open("FMVPRAVU.AMV", 23, ShareMode::Shared);
  auto otherPc = fs.Open("FMVPRAVU.AMV", 23, ShareMode::Shared);
  closing->LockWhole();
  closing->LockWholeShared();
  EXPECT_EQ(ErrorOf([&] { otherPc->LockWhole(); }), 70);
  EXPECT_EQ(ErrorOf([&] { otherPc->LockRecord(1); }), 70);
  EXPECT_EQ(ErrorOf([&] { otherPc->LockRecord(3); }), 70);  // past the end: an append
  Bytes record(23);
  otherPc->Read(2, record);
  EXPECT_EQ(record, Bytes(23, 'v'));
  EXPECT_EQ(ErrorOf([&] { otherPc->LockWholeShared(); }), 0);
  otherPc->UnlockWhole();
  closing->UnlockWhole();
  EXPECT_EQ(ErrorOf([&] { otherPc->LockRecord(3); }), 0);
  // Held shared by another, the whole-file lock to write waits in turn.
  otherPc->UnlockRecord(3);
  otherPc->LockWholeShared();
  EXPECT_EQ(ErrorOf([&] { closing->LockWhole(); }), 70);
}

TEST_F(PosixFileSystemTest, RenameRefusesAnExistingTargetAndAMissingSource) {
  Write(t.Data("FMCRAVUL.ARQ"), "new");
  Write(t.Data("fmcravul.ant"), "old");
  EXPECT_EQ(ErrorOf([&] { fs.Rename("FMCRAVUL.ARQ", "FMCRAVUL.ANT"); }), 58);
  EXPECT_EQ(fs.ReadWhole("FMCRAVUL.ARQ"), (Bytes{'n', 'e', 'w'}));
  EXPECT_EQ(ErrorOf([&] { fs.Rename("NADA.ARQ", "NADA.ANT"); }), 53);
  std::filesystem::remove(t.Data("fmcravul.ant"));
  fs.Rename("FMCRAVUL.ARQ", "FMCRAVUL.ANT");
  EXPECT_TRUE(std::filesystem::exists(t.Data("FMCRAVUL.ANT")));
}

TEST_F(PosixFileSystemTest, FindMatchesDosPatternsInAnyCase) {
  for (const char* name : {"FMCRAVUL.ANT", "x.Ant", "FMVVISTA.AMV", "fmavp.amv", "ANT.TXT"})
    Write(t.Data(name), "");
  std::filesystem::create_directory(t.Data("DIR.ANT"));
  EXPECT_EQ(fs.Find("*.ant"), (std::vector<std::string>{"FMCRAVUL.ANT", "x.Ant"}));
  EXPECT_EQ(fs.Find("*.AMV"), (std::vector<std::string>{"FMVVISTA.AMV", "fmavp.amv"}));
  EXPECT_TRUE(fs.Find("*.BKP").empty());
  EXPECT_EQ(ErrorOf([&] { fs.Delete("NADA.ARQ"); }), 53);
}

TEST_F(PosixFileSystemTest, AMissingNameIsFoundOnceAnotherProgramMakesItInAnyCase) {
  EXPECT_EQ(fs.HostPath("FM00027.AMV"), t.Data("FM00027.AMV"));
  Write(t.Data("fm00027.Amv"), "x");
  EXPECT_EQ(fs.HostPath("FM00027.AMV"), t.Data("fm00027.Amv"));
  std::filesystem::remove(t.Data("fm00027.Amv"));
  EXPECT_EQ(fs.HostPath("FM00027.AMV"), t.Data("FM00027.AMV"));
  // This program's own renames and deletions are seen at once.
  Write(t.Data("fm00035.arq"), "y");
  fs.Rename("FM00035.ARQ", "fm00035.Ant");
  EXPECT_EQ(fs.HostPath("FM00035.ANT"), t.Data("fm00035.Ant"));
  EXPECT_FALSE(fs.Exists("FM00035.ARQ"));
  fs.Delete("FM00035.ANT");
  EXPECT_FALSE(fs.Exists("fm00035.ant"));
  EXPECT_EQ(fs.HostPath("FM00035.ANT"), t.Data("FM00035.ANT"));
  auto created = fs.Open("Fm00043.amv", 28, ShareMode::Shared);
  EXPECT_EQ(fs.HostPath("FM00043.AMV"), t.Data("Fm00043.amv"));
}

// The roll-forward's deletions: hundreds at once (side by side), in any
// letter case, one already gone, and one that cannot go stopping nothing else.
TEST_F(PosixFileSystemTest, DeleteEachDeletesEveryNameItCanAndThenReportsTheOneItCouldNot) {
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "FM" + std::to_string(10000 + i) + ".ANT";
    Write(t.Data(i % 3 == 0 ? "fm" + std::to_string(10000 + i) + ".ant" : name), "x");
    names.push_back(name);
  }
  names.push_back("FMGONE.ANT");
  EXPECT_FALSE(fs.Exists("FMGONE.ANT"));  // listed now, so the listing answers below
  fs.DeleteEach(names);
  for (const std::string& name : names) EXPECT_FALSE(fs.Exists(name)) << name;
  EXPECT_TRUE(fs.Find("*.ANT").empty());

  Write(t.Data("FM00019.ANT"), "x");
  std::filesystem::create_directory(t.Data("FMDIR.ANT"));
  Write(t.Data("FM00027.ANT"), "x");
  EXPECT_EQ(ErrorOf([&] { fs.DeleteEach({"FM00019.ANT", "FMDIR.ANT", "FM00027.ANT"}); }), 75);
  EXPECT_FALSE(std::filesystem::exists(t.Data("FM00019.ANT")));
  EXPECT_FALSE(std::filesystem::exists(t.Data("FM00027.ANT")));
  EXPECT_FALSE(fs.Exists("FM00027.ANT"));
  EXPECT_TRUE(fs.Exists("FMDIR.ANT"));
}

TEST(PosixNames, WhoeverChangesTheDirectoryTheNextLookUpSeesIt) {
  // By the kernel's notices (a local disk) and by the directory's times
  // (a network file system).
  for (bool notices : {true, false}) {
    test::TestRun t;
    PosixOptions options;
    options.changeNotices = notices;
    PosixFileSystem fs(t.dataDir, t.driveRoot, options);
    const char* how = notices ? "notices" : "times";
    auto write = [&](const char* name) { std::ofstream(t.Data(name)) << name; };
    write("FM00051.ARQ");
    EXPECT_FALSE(fs.Exists("FM00051.ANT")) << how;  // the directory is listed
    write("fm00027.Amv");                           // another PC, another case
    EXPECT_EQ(fs.HostPath("FM00027.AMV"), t.Data("fm00027.Amv")) << how;
    fs.Rename("FM00051.ARQ", "FM00051.ANT");  // this program changes it
    write("fm00060.amv");                     // and at once another PC
    std::filesystem::remove(t.Data("fm00027.Amv"));
    EXPECT_EQ(fs.HostPath("FM00060.AMV"), t.Data("fm00060.amv")) << how;
    EXPECT_FALSE(fs.Exists("FM00027.AMV")) << how;
    EXPECT_FALSE(fs.Exists("FM00051.ARQ")) << how;
    EXPECT_EQ(fs.Find("*.AMV"), std::vector<std::string>{"fm00060.amv"}) << how;
    // A name removed by another PC is created again in the program's spelling.
    fs.Open("FM00027.AMV", 28, ShareMode::Shared);
    EXPECT_TRUE(std::filesystem::exists(t.Data("FM00027.AMV"))) << how;
    // A file this program made, replaced by another PC in another case.
    fs.Empty("VENDA1.TXT");
    std::filesystem::remove(t.Data("VENDA1.TXT"));
    write("venda1.txt");
    fs.WriteWhole("VENDA1.TXT", test::Bytes{'q'});
    EXPECT_FALSE(std::filesystem::exists(t.Data("VENDA1.TXT"))) << how;
    EXPECT_EQ(t.ReadFile("venda1.txt"), test::Bytes{'q'}) << how;
  }
}

// \FRENTE replaced while the closing runs: moved away (or deleted) and made
// again. What is in the new folder is seen, also what arrives there later,
// and the old folder's changes are not taken for its.
TEST_F(PosixFileSystemTest, AFolderReplacedWhileInUseIsTheNewFolderFromThenOn) {
  for (const bool moved : {true, false}) {
    test::TestRun r;
    PosixFileSystem& files = r.hostFiles;
    const auto frente = r.driveRoot / "FRENTE";
    const auto old = r.driveRoot / "FRENTE.OLD";
    const char* how = moved ? "moved away" : "deleted";
    Write(frente / "VENDA1.TXT", "1");
    EXPECT_TRUE(files.Exists("\\FRENTE\\VENDA1.TXT")) << how;  // listed, and watched
    EXPECT_FALSE(files.Exists("\\FRENTE\\VENDA2.TXT")) << how;
    if (moved)
      std::filesystem::rename(frente, old);
    else
      std::filesystem::remove_all(frente);
    std::filesystem::create_directory(frente);
    Write(frente / "VENDA2.TXT", "2");
    EXPECT_TRUE(files.Exists("\\FRENTE\\VENDA2.TXT")) << how;
    EXPECT_FALSE(files.Exists("\\FRENTE\\VENDA1.TXT")) << how;
    Write(frente / "FLAG.TXT", "1");
    EXPECT_TRUE(files.Exists("\\FRENTE\\FLAG.TXT")) << how;
    EXPECT_EQ(files.HostPath("\\FRENTE\\venda2.txt"), frente / "VENDA2.TXT") << how;
    Write(frente / "VENDA.TMP", "t");
    EXPECT_TRUE(files.Exists("\\FRENTE\\VENDA.TMP")) << how;
    if (moved) {
      Write(old / "NOVO.TXT", "n");
      EXPECT_FALSE(files.Exists("\\FRENTE\\NOVO.TXT")) << how;
    }
  }
}

TEST_F(PosixFileSystemTest, CloseReleasesTheFileAndAUseAfterItIsABadFileNumber) {
  auto first = fs.Open("FM00019.ARQ", 28, ShareMode::Exclusive);
  first->Write(1, Bytes(28, 'a'));
  first->Close();
  // The descriptor is gone with its share marker: another open may be
  // exclusive while the first object still lives.
  auto second = fs.Open("FM00019.ARQ", 28, ShareMode::Exclusive);
  Bytes record(28);
  EXPECT_EQ(ErrorOf([&] { first->Read(1, record); }), 52);
  EXPECT_EQ(ErrorOf([&] { first->Close(); }), 52);
  second->Read(1, record);
  EXPECT_EQ(record, Bytes(28, 'a'));
}

TEST_F(PosixFileSystemTest, AFlushThatFailedFailsEveryLaterCallTheSameWay) {
  // A file that cannot be flushed: the host refuses fsync on a FIFO. Once a
  // flush failed, what it stood for may be lost; a retry must not succeed.
  ASSERT_EQ(::mkfifo(t.Data("FMPARAM.ARQ").c_str(), 0644), 0);
  auto file = fs.Open("FMPARAM.ARQ", 500, ShareMode::Shared);
  const int number = ErrorOf([&] { file->Sync(); });
  ASSERT_NE(number, 0);
  EXPECT_EQ(ErrorOf([&] { file->Sync(); }), number);
  EXPECT_EQ(ErrorOf([&] { file->ByteLength(); }), number);
  EXPECT_EQ(ErrorOf([&] { file->Close(); }), number);
  // Its descriptor is gone all the same: another open may be exclusive.
  EXPECT_EQ(ErrorOf([&] { fs.Open("FMPARAM.ARQ", 500, ShareMode::Exclusive); }), 0);
}

// Threads that each work on files of their own, through the record cache,
// all at once: every file ends as its thread left it, and what the program
// knows of the names is what the directory holds. Without the names kept
// under a lock their tables would be torn by the threads' changes.
TEST(PosixThreads, ThreadsWorkingOnFilesOfTheirOwnLeaveEachAsItsThreadDid) {
  test::TestRun t;
  RecordCache files(t.hostFiles);
  constexpr int kThreads = 8, kRounds = 20;
  std::vector<std::thread> threads;
  std::latch start(kThreads);
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      const std::string base = "FT" + std::to_string(i);
      for (int round = 0; round < kRounds; ++round) {
        auto file = files.Open(base + ".ARQ", 4, ShareMode::Exclusive);
        file->LockWhole();
        const std::array<std::uint8_t, 4> record{static_cast<std::uint8_t>(i),
                                                 static_cast<std::uint8_t>(round), 'r', 'w'};
        file->Write(round + 1, record);
        file->UnlockWhole();
        file->Close();
        files.Rename(base + ".ARQ", base + ".ANT");
        files.Rename(base + ".ANT", base + ".ARQ");
        if (files.Exists(base + ".TMP")) files.Delete(base + ".TMP");
        files.WriteWhole(base + ".TMP", record);
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(files.Find("FT*.ARQ").size(), kThreads);
  EXPECT_EQ(files.Find("FT*.ANT").size(), 0u);
  for (int i = 0; i < kThreads; ++i) {
    const Bytes bytes = ReadHostFile(t.Data("FT" + std::to_string(i) + ".ARQ"));
    ASSERT_EQ(bytes.size(), 4u * kRounds) << i;
    for (int round = 0; round < kRounds; ++round)
      EXPECT_EQ(Bytes(bytes.begin() + 4 * round, bytes.begin() + 4 * round + 2),
                (Bytes{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(round)}))
          << i << " " << round;
  }
}

TEST(PosixDurability, AShareFlushesEachWrittenFileWhileOpenALocalDiskFlushesOnce) {
  struct Case {
    FlushPolicy policy;
    std::vector<std::string> flushes;  // the directory's name follows "directory "
  } cases[] = {
      {FlushPolicy::EachFile,
       {"fsync FMPARAM.ARQ", "fsync FMENCMOV.ANT", "fsync FMESTAT.ARQ", "fsync directory "}},
      {FlushPolicy::WholeDisk, {"syncfs"}},
  };
  for (const auto& c : cases) {
    test::TestRun t;
    t.WriteFile("FMPROD.ARQ", Bytes(10, 'p'));
    std::vector<std::string> flushes;
    PosixFileSystem fs(t.dataDir, t.driveRoot,
                       {c.policy, [&](const std::string& call, int) { flushes.push_back(call); }});
    auto param = fs.Open("FMPARAM.ARQ", 10, ShareMode::Shared);
    param->Write(1, Bytes(10, 'a'));
    param->Close();  // written: flushed before its descriptor goes
    auto products = fs.Open("FMPROD.ARQ", 10, ShareMode::Shared);
    Bytes record(10);
    products->Read(1, record);
    products->Close();  // only read: nothing to flush
    fs.WriteWhole("FMENCMOV.ANT", {});
    auto stat = fs.Open("FMESTAT.ARQ", 10, ShareMode::Shared);
    stat->Write(1, Bytes(10, 's'));
    fs.SyncAll();  // the file still open, then the directory
    stat->Close();
    std::vector<std::string> expected = c.flushes;
    if (c.policy == FlushPolicy::EachFile) expected.back() += t.dataDir.string();
    EXPECT_EQ(flushes, expected) << (c.policy == FlushPolicy::EachFile ? "each file"
                                                                       : "whole disk");
    EXPECT_EQ(fs.FlushesEachFile(), c.policy == FlushPolicy::EachFile);
  }
}

TEST(DosPattern, Matches) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {{"A.AMV", "*.AMV", true},   {"a.amv", "*.AMV", true},
               {"A.AMVX", "*.AMV", false}, {"FM00019.ARQ", "FM?????.ARQ", true},
               {"AMV", "*.AMV", false},    {"X.Y.ANT", "*.ant", true}};
  for (const auto& c : cases)
    EXPECT_EQ(MatchesDosPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

}  // namespace
}  // namespace fm::posix
