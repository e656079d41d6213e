/*
 * Tests a wrapper around the host's files that numbers the operations passing through it, injects
 * a chosen fault at a chosen number, and can cut the power and then put the directory into a state
 * a crash could have left. The numbers count from the wrapper's construction, so adding or moving
 * a call before an armed fault changes which operation it hits. The early tests cover single
 * faults and how callers see them. The later ones cut the power, restore the durable state and
 * compare whole files, including with a record cache on top and with both orders in which data and
 * directory changes can reach the disk.
 */
#include "platform/fake/faulty_file_system.h"

#include <gtest/gtest.h>

#include <functional>

#include "files/slots.h"
#include "fixtures/modelled_disk.h"
#include "fixtures/test_run.h"
#include "hand_off.h"
#include "platform/dos_error.h"
#include "platform/record_cache.h"

namespace fm {
namespace {

using test::Bytes;
using test::ErrorOf;
using Order = FaultyFileSystem::CrashOrder;

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

TEST(FaultyFileSystem, FailsTheNthOperationOnceOrFromThenOn) {
  test::TestRun t;
  FaultyFileSystem fs(t.hostFiles, {t.dataDir});
  auto file = fs.Open("A.ARQ", 4, ShareMode::Shared);  // 1
  fs.FailAt(3, dos::kDiskFull);
  file->Write(1, Bytes(4, 'a'));                          // 2
  // The failed write counts as an operation too, which is why the same write repeated below is
  // number 4 and not 3 again.
  EXPECT_THROW(file->Write(2, Bytes(4, 'b')), DosError);  // 3
  file->Write(2, Bytes(4, 'b'));                          // 4: once only
  fs.FailAt(6, dos::kDeviceIo, /*fromThenOn=*/true);
  // The temporary buffer lives until the end of the full expression, so the span stays valid for
  // the whole call. The bytes read are thrown away; only success or failure matters.
  file->Read(1, std::span<std::uint8_t>(Bytes(4).data(), 4));  // 5
  for (int i = 0; i < 3; ++i) {
    try {
      file->Read(1, std::span<std::uint8_t>(Bytes(4).data(), 4));
      FAIL();
    } catch (const DosError& e) {
      EXPECT_EQ(e.number, dos::kDeviceIo);
    }
  }
  // One failure at operation 3, then operations 6, 7 and 8 in the loop: 1 + 3 = 4.
  EXPECT_EQ(fs.Injected(), 4);
}

TEST(FaultyFileSystem, AShortWriteLeavesHalfARecord) {
  test::TestRun t;
  t.WriteFile("A.ARQ", Bytes(4, 0));  // the record rewritten in place
  FaultyFileSystem fs(t.hostFiles, {t.dataDir});
  auto file = fs.Open("A.ARQ", 4, ShareMode::Shared);
  // Operation 1 is the open, so the fault meets the write: of the four bytes the first two replace
  // zeros and the last two stay as they were.
  fs.FailAt(2, FaultyFileSystem::kShortWrite);
  EXPECT_THROW(file->Write(1, Bytes{'w', 'x', 'y', 'z'}), DosError);
  EXPECT_EQ(t.ReadFile("A.ARQ"), (Bytes{'w', 'x', 0, 0}));
}

TEST(FaultyFileSystem, ARenameReportedFailedIsLookedAtByBothNames) {
  test::TestRun t;
  t.WriteFile("FMCRAVUL.ARQ", Bytes{'r'});
  FaultyFileSystem fs(t.hostFiles, {t.dataDir});
  Platform platform = t.platform.With(fs);
  fm::Run run(platform);
  fs.FailAt(1, FaultyFileSystem::kRenameDoneButFailed);
  RenameFile(run, "FMCRAVUL.ARQ", "FMCRAVUL.ANT");  // no trap: it was done
  EXPECT_EQ(t.ReadFile("FMCRAVUL.ANT"), Bytes{'r'});
  // No screen was captured, so no error was shown to the user.
  EXPECT_EQ(t.console.snapshots.size(), 0u);
  // Renames that did not happen go to the trap, fatal here: a source that is
  // not there (53), a target that is (58).
  t.console.Wait(1).Type("x");
  EXPECT_THROW(RenameFile(run, "FMNADA.ARQ", "FMNADA.ANT"), HandOff);
  // Columns 7 to 15 are nine characters, so the expected text needs its two inner spaces and the
  // trailing one.
  EXPECT_EQ(t.console.Screen().RowText(22, 7, 15), "Erro  53 ");
  // The source comes back with a different byte, so that finding 'r' in the target afterwards
  // proves it was not overwritten.
  t.WriteFile("FMCRAVUL.ARQ", Bytes{'n'});
  t.console.Wait(1).Type("x");
  EXPECT_THROW(RenameFile(run, "FMCRAVUL.ARQ", "FMCRAVUL.ANT"), HandOff);
  EXPECT_EQ(t.console.Screen().RowText(22, 7, 15), "Erro  58 ");
  EXPECT_EQ(t.ReadFile("FMCRAVUL.ANT"), Bytes{'r'});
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
  // Renamed after the last full sync, so only the running system sees the new name; the restore
  // brings the old one back.
  fs.Rename("OLD.ARQ", "OLD.ANT");
  {
    auto keep = fs.Open("KEEP.ARQ", 1, ShareMode::Shared);
    // Records are one byte long here, so record 2 is the byte appended right after the 'k' already
    // in the file.
    keep->Write(2, Bytes{'2'});
    keep->Sync();  // bytes synced, its entry was already on disk
    keep->Write(3, Bytes{'3'});
  }
  // Neither this file's entry nor its bytes are ever synced, so the restore must remove it
  // altogether.
  auto fresh = fs.Open("NEW.ARQ", 1, ShareMode::Shared);
  fresh->Write(1, Bytes{'n'});
  // Counted from the operations done so far, the cut falls on the very next one whatever the
  // number of calls above.
  fs.CutPowerAt(fs.Operations() + 1);
  EXPECT_THROW(fresh->Write(2, Bytes{'x'}), PowerCut);
  // Lets go of the open file before the directory is rewritten beneath it.
  fresh.reset();
  fs.RestoreDurableState();
  EXPECT_EQ(t.ReadFile("OLD.ARQ"), (Bytes{'o', 'l', 'd'}));
  EXPECT_FALSE(t.FileExists("OLD.ANT"));
  EXPECT_FALSE(t.FileExists("NEW.ARQ"));
  EXPECT_EQ(t.ReadFile("SYNCED.ARQ"), (Bytes{'s'}));
  EXPECT_EQ(t.ReadFile("KEEP.ARQ"), (Bytes{'k', '2'}));
}

TEST(FaultyFileSystem, EachFaultOfOneKindBefallsItsOwnOperation) {
  // Each case pairs a fault with an operation it can apply to, the error number the caller must
  // see, and a check of what really happened on disk. The two disagree on purpose: a rename
  // reported as failed has still been done.
  struct Case {
    const char* name;
    int fault;
    std::function<void(FileSystem&)> op;
    int number;                                       // reported
    std::function<void(const test::TestRun&)> check;  // what was done
  } cases[] = {
      {"short write", FaultyFileSystem::kShortWrite,
       [](FileSystem& fs) { fs.Open("A.ARQ", 4, ShareMode::Shared)->Write(2, Text("wxyz")); },
       dos::kDiskFull,
       [](const test::TestRun& t) { EXPECT_EQ(t.ReadFile("A.ARQ"), Text("aaaawx")); }},
      {"rename done, reported failed", FaultyFileSystem::kRenameDoneButFailed,
       [](FileSystem& fs) { fs.Rename("A.ARQ", "A.ANT"); }, dos::kDeviceIo,
       [](const test::TestRun& t) { EXPECT_EQ(t.ReadFile("A.ANT"), Text("aaaa")); }},
      {"rename done, retransmission not found", FaultyFileSystem::kRenameDoneButNotFound,
       [](FileSystem& fs) { fs.Rename("A.ARQ", "A.ANT"); }, dos::kFileNotFound,
       [](const test::TestRun& t) { EXPECT_FALSE(t.FileExists("A.ARQ")); }},
      {"rename done, retransmission exists", FaultyFileSystem::kRenameDoneButExists,
       [](FileSystem& fs) { fs.Rename("A.ARQ", "A.ANT"); }, dos::kFileAlreadyExists,
       [](const test::TestRun& t) { EXPECT_TRUE(t.FileExists("A.ANT")); }},
      {"delete done, retransmission not found", FaultyFileSystem::kDeleteDoneButNotFound,
       [](FileSystem& fs) { fs.Delete("A.ARQ"); }, dos::kFileNotFound,
       [](const test::TestRun& t) { EXPECT_FALSE(t.FileExists("A.ARQ")); }},
  };
  for (const auto& c : cases) {
    test::TestRun t;
    t.WriteFile("A.ARQ", Text("aaaa"));
    FaultyFileSystem fs(t.hostFiles, {t.dataDir});
    // A fault of another kind's operation is no fault: the first operation
    // is an existence check, the second an open or the operation itself.
    for (int k = 1; k <= 3; ++k) fs.FailAt(k, c.fault);
    EXPECT_TRUE(fs.Exists("A.ARQ"));
    // For a rename or a delete the fault fires at operation 2. The short write first opens the
    // file as operation 2, so it fires at 3, and half of record 2 lands after the four old bytes,
    // giving "aaaawx".
    EXPECT_EQ(ErrorOf([&] { c.op(fs); }), c.number) << c.name;
    c.check(t);
    // Three numbers were armed but one fault counts: those that met an operation of another kind,
    // or none at all, are not included.
    EXPECT_EQ(fs.Injected(), 1) << c.name;
  }
}

TEST(FaultyFileSystem, AfterAShortWriteTheNextWriteFindsTheDiskFullAndTheOneAfterTakesTheRest) {
  test::TestRun t;
  FaultyFileSystem fs(t.hostFiles, {t.dataDir});
  auto file = fs.Open("A.ARQ", 8, ShareMode::Shared);  // 1
  fs.FailAt(2, FaultyFileSystem::kShortWrite);
  const Bytes record = Text("abcdefgh");
  // At this level a short write is reported by the count returned, not by an exception: 8 bytes
  // offered, 4 taken.
  EXPECT_EQ(file->WriteAt(0, record), 4u);  // 2: half of it
  // No fault was armed for operation 3; the full disk here follows from the short write itself.
  EXPECT_EQ(ErrorOf([&] { file->WriteAt(4, std::span(record).subspan(4)); }), dos::kDiskFull);
  EXPECT_EQ(file->WriteAt(4, std::span(record).subspan(4)), 4u);  // space was freed
  EXPECT_EQ(t.ReadFile("A.ARQ"), record);
}

TEST(FaultyFileSystem, APowerCutStopsEverythingAndWhatTheCacheHeldNeverReachesTheFile) {
  test::TestRun t;
  t.WriteFile("FMESTAT.ARQ", Text("oooo"));
  FaultyFileSystem fs(t.hostFiles, {t.dataDir});
  {
    RecordCache cache(fs);
    auto file = cache.Open("FMESTAT.ARQ", 4, ShareMode::Shared);  // 1
    file->LockWhole();                                            // 2
    // Held in the cache while the file is locked, so these two writes use up no operation number
    // and the write-out at the unlock is number 3.
    file->Write(1, Text("nnnn"));
    file->Write(2, Text("mmmm"));
    fs.CutPowerAt(3);  // the write-out at the unlock
    EXPECT_THROW(file->UnlockWhole(), PowerCut);
    // Once the power is cut each later call throws as well, whether it goes through the cache or
    // straight to the file system.
    EXPECT_THROW(file->Close(), PowerCut);
    EXPECT_THROW(cache.SyncAll(), PowerCut);
    EXPECT_THROW(fs.Exists("FMESTAT.ARQ"), PowerCut);
  }  // the cache's file tries once more to write out, in its destructor
  EXPECT_EQ(t.ReadFile("FMESTAT.ARQ"), Text("oooo"));
  // The calls made after the cut are refused without being counted, so the number stays at the one
  // where the power went.
  EXPECT_EQ(fs.Operations(), 3);
}

// A small stretch of a closing after its last flush: a file rewritten in
// place and appended to, a rename, a deletion, a new file; then the cut.
void StretchAfterTheFlush(FaultyFileSystem& fs) {
  auto account = fs.Open("A.ARQ", 4, ShareMode::Shared);
  account->Write(1, Text("AAAA"));  // in place
  account->Write(2, Text("A2A2"));  // appended
  account->Write(3, Text("A3A3"));
  // The close matters to the callers' expectations: under the policy that flushes each file, it
  // makes A.ARQ durable before the cut.
  account->Close();
  fs.Rename("B.ARQ", "B.ANT");
  fs.Delete("C.ARQ");
  auto fresh = fs.Open("N.ARQ", 4, ShareMode::Shared);
  fresh->Write(1, Text("nnnn"));
  fresh->Write(2, Text("NNNN"));
  // The cut meets the close of N.ARQ, so its two records are written but never flushed.
  fs.CutPowerAt(fs.Operations() + 1);
  EXPECT_THROW(fresh->Close(), PowerCut);
}

// Reduces the snapshot to the files under "dados/" and drops those six characters, so
// "dados/A.ARQ" becomes "A.ARQ". The tests compare the result as a vector, so the expected files
// must be listed in the snapshot's order.
std::vector<std::pair<std::string, Bytes>> DataFiles(const test::TestRun& t) {
  std::vector<std::pair<std::string, Bytes>> files;
  for (const auto& [name, bytes] : t.Snapshot())
    if (name.rfind("dados/", 0) == 0) files.emplace_back(name.substr(6), bytes);
  return files;
}

// Files emptied or written whole since their last flush: data first, the
// cut to nothing is undone with the rest of the directory's changes (their
// bytes as last flushed); metadata first, they hold some of their new bytes
// and none of the old.
TEST(FaultyFileSystem, AFileCutToNothingSinceItsLastFlushIsWholeEitherWay) {
  for (Order order : {Order::DataFirst, Order::MetadataFirst}) {
    test::TestRun t;
    t.WriteFile("A.ARQ", Text("aaaa"));
    t.WriteFile("B.ARQ", Text("bbbb"));
    FaultyFileSystem fs(t.hostFiles, {t.dataDir});
    fs.Empty("A.ARQ");
    fs.WriteWhole("B.ARQ", Text("BB"));
    fs.RestoreDurableState(order, 7);
    // Asks the same function of seed, name and length how many of the two new bytes survive, so
    // the expectation follows the seed and no fixed number is written here.
    const std::size_t b = FaultyFileSystem::AppendCut(7, "B.ARQ", 2);
    const std::vector<std::pair<std::string, Bytes>> expected =
        order == Order::DataFirst
            ? std::vector<std::pair<std::string, Bytes>>{{"A.ARQ", Text("aaaa")},
                                                         {"B.ARQ", Text("bbbb")}}
            : std::vector<std::pair<std::string, Bytes>>{{"A.ARQ", {}},
                                                         {"B.ARQ", Text(std::string("BB", b))}};
    EXPECT_EQ(DataFiles(t), expected)
        << (order == Order::DataFirst ? "data first" : "metadata first");
  }
}

TEST(FaultyFileSystem, APowerCutLeavesEitherOrderThatAJournallingFileSystemCanLeave) {
  for (bool eachFile : {false, true}) {
    for (std::uint64_t seed : {1, 2, 3}) {
      for (Order order : {Order::DataFirst, Order::MetadataFirst}) {
        test::TestRun t;
        t.WriteFile("A.ARQ", Text("aaaa"));
        t.WriteFile("B.ARQ", Text("bbbb"));
        t.WriteFile("C.ARQ", Text("cccc"));
        test::ModelledDisk disk(
            t, eachFile ? posix::FlushPolicy::EachFile : posix::FlushPolicy::WholeDisk,
            {t.dataDir});
        StretchAfterTheFlush(disk.fs);
        disk.fs.RestoreDurableState(order, seed);
        // A network share flushed A.ARQ whole at its close.
        const std::size_t a = eachFile ? 8 : FaultyFileSystem::AppendCut(seed, "A.ARQ", 8);
        const std::size_t n = FaultyFileSystem::AppendCut(seed, "N.ARQ", 8);
        std::vector<std::pair<std::string, Bytes>> expected;
        // Data first: the overwritten record survives, but the longer length, the rename, the
        // deletion and the new file are undone. On a share the close had already made all 12 bytes
        // of A.ARQ durable.
        if (order == Order::DataFirst) {
          expected = {{"A.ARQ", Text(eachFile ? "AAAAA2A2A3A3" : "AAAA")},
                      {"B.ARQ", Text("bbbb")},
                      {"C.ARQ", Text("cccc")}};
        } else {
          // Metadata first: the names and lengths are the new ones, while the record rewritten in
          // place is still old on a local disk. With a = 5, for example, A.ARQ would read
          // "aaaaA2A2A".
          expected = {{"A.ARQ", Text(std::string(eachFile ? "AAAA" : "aaaa") +
                                     std::string("A2A2A3A3").substr(0, a))},
                      {"B.ANT", Text("bbbb")},
                      {"N.ARQ", Text(std::string("nnnnNNNN").substr(0, n))}};
        }
        const std::string what = std::string(eachFile ? "share" : "local disk") +
                                 (order == Order::DataFirst ? ", data first" : ", metadata first") +
                                 ", seed " + std::to_string(seed);
        EXPECT_EQ(DataFiles(t), expected) << what;
      }
    }
  }
  // The cut falls anywhere, not only between records.
  bool inside = false;
  // Records are 4 bytes long, so a remainder other than zero means a cut within a record. One such
  // seed among the fifty is enough.
  for (std::uint64_t seed = 0; seed < 50; ++seed)
    inside = inside || FaultyFileSystem::AppendCut(seed, "N.ARQ", 8) % 4 != 0;
  EXPECT_TRUE(inside);
}

}  // namespace
}  // namespace fm
