// A whole month-end closing of a small pharmacy with pending quotes in both
// front-end files, stopped at every operation from the first change of any
// file (the quote compaction) to the hand-off: by a power cut, the disk left
// in either order a journalling file system can leave it, and by each kind
// of fault, once and from then on. Whatever the stop, nothing is lost:
//  - no pending quote is ever lost;
//  - when the movement date is still the closed day and no mark says a
//    maintenance began, no data file changed;
//  - when a mark is there, the next start is refused, `fmencmov --restore`
//    brings every data file back byte for byte, and a closing made then
//    leaves what an uninterrupted one leaves, its printout included;
//  - when the date moved on, the next start is accepted, no previous version
//    or movement file of that closing is left, and every rebuilt file is the
//    one an uninterrupted closing writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "closing/closing_sequence.h"
#include "files/slots.h"
#include "fixtures/queue_builders.h"
#include "fixtures/small_pharmacy.h"
#include "fixtures/test_run.h"
#include "platform/dos_error.h"
#include "platform/fake/faulty_file_system.h"
#include "platform/record_cache.h"
#include "support/restore.h"

namespace fm {
namespace {

using test::Bytes;
using test::DataFiles;
using test::Files;
using test::kClosedDay;
using test::kNextDay;
using test::MovementDate;
using Order = FaultyFileSystem::CrashOrder;

constexpr auto kInMemory = test::TempDir::Kind::InMemory;

// The small month-end pharmacy, and pending quotes in both quote files.
void Pharmacy(test::TestRun& t) {
  test::SmallMonthEndPharmacy(t);
  auto put = [&](const char* name, const Bytes& bytes) {
    std::ofstream(t.driveRoot / "FRENTE" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  };
  put("VENDA1.TXT", test::QuoteFile({test::Quote(' ', 1), test::Quote('X', 2)}));
  put("VENDA2.TXT", test::QuoteFile({test::Quote('X', 3), test::Quote(' ', 4)}));
}

std::multiset<Bytes> PendingQuotes(const test::TestRun& t) {
  std::multiset<Bytes> pending;
  for (const char* name : {"VENDA1.TXT", "VENDA2.TXT"}) {
    const Bytes bytes = test::ReadWholeFile(t.driveRoot / "FRENTE" / name);
    for (std::size_t at = 0; at + 44 <= bytes.size(); at += 44) {
      Bytes quote(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes.begin() + static_cast<std::ptrdiff_t>(at + 44));
      if (quote[40] != 'X') pending.insert(quote);
    }
  }
  return pending;
}

// The keys of the closing: the network warning, the quote compaction and
// going on, no backup, the next date and its questions, no count sheet, the
// printer, and "S" to the printout once asked. Then a key for each retry of
// a fault, and ESC for one that stays.
void AnswerTheClosing(FakeConsole& console) {
  console.Type("SSSN").Type("010426SS").Key(FakeConsole::kEnter).Key(FakeConsole::kEnter);
  console.Wait(1).Type("S");
  for (int i = 0; i < 3; ++i) console.Wait(1).Type("x");
  for (int i = 0; i < 10; ++i) console.Wait(1).Key(FakeConsole::kEsc);
}

// The archive's work counted among the file system's operations, so that a
// cut or a fault can fall on it.
class ObservedArchive : public Archive {
 public:
  ObservedArchive(Archive& real, FaultyFileSystem& fs) : real_(real), fs_(fs) {}
  void Begin(const std::string& name) override {
    fs_.Observe("archive begin");
    real_.Begin(name);
  }
  std::vector<Member> Finish() override {
    fs_.Observe("archive finish");
    return real_.Finish();
  }
  void Abandon() override { real_.Abandon(); }
  std::string KeepCopy(const std::string& name, const std::string& folder,
                       const std::string& copyName, int keep) override {
    fs_.Observe("archive copy");
    return real_.KeepCopy(name, folder, copyName, keep);
  }
  std::unique_ptr<ArchiveReader> Open(const std::string& name) override { return real_.Open(name); }
  std::unique_ptr<ArchiveReader> OpenHostPath(const std::filesystem::path& path) override {
    return real_.OpenHostPath(path);
  }

 private:
  Archive& real_;
  FaultyFileSystem& fs_;
};

// Reads the operation count at every key, so that the key that starts the
// quote compaction tells where the files begin to change.
class CountingConsole : public FakeConsole {
 public:
  explicit CountingConsole(const FaultyFileSystem& fs) : fs_(fs) {}
  std::string PollKey() override {
    std::string key = FakeConsole::PollKey();
    if (!key.empty()) keysAt.push_back(fs_.Operations());
    return key;
  }
  std::vector<std::int64_t> keysAt;

 private:
  const FaultyFileSystem& fs_;
};

// One closing over the faulty file system; true when the power was cut.
bool Close(test::TestRun& t, FaultyFileSystem& fs, CountingConsole& console) {
  RecordCache files(fs);
  ObservedArchive archive(t.archive, fs);
  Platform platform{console, t.printer, files, archive, t.shell, t.launcher, t.random, t.journal};
  fm::Run run(platform);
  run.shared = SharedInts{0, 1, 0};
  AnswerTheClosing(console);
  // A lock held for good is waited for for good; a minute is enough here.
  console.onPause = [](int pause) {
    if (pause > 60) throw std::runtime_error("an endless lock wait");
  };
  try {
    RunAndHandOff(run);
  } catch (const PowerCut&) {
    t.archive.Abandon();
    return true;
  }
  return false;
}

// The files a finished closing leaves, but those the hand-off creates.
Files Masters(const test::TestRun& t) {
  Files files = DataFiles(t);
  files.erase("FMLOCK.ARQ");
  return files;
}

bool AnyPreviousVersion(const test::TestRun& t) {
  for (const auto& [name, bytes] : DataFiles(t)) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.ends_with(".ANT") || upper.ends_with(".AMV")) return true;
  }
  return false;
}

// The next start of the closing, as the menu makes it, left at the network
// warning: whether it was refused.
bool NextStartIsRefused(test::TestRun& t) {
  FakeConsole console;
  FakeLauncher launcher;
  Platform platform{console, t.printer, t.files, t.archive, t.shell, launcher, t.random, t.journal};
  fm::Run run(platform);
  run.shared = SharedInts{0, 1, 0};
  console.Type("N");
  RunAndHandOff(run);
  return !console.snapshots.empty() &&
         console.snapshots.back().RowText(12, 7, 30) == "Encerramento Bloqueado. ";
}

// The restore's exit status; what it said goes to `said`. A power cut
// stops it with an exception.
int Restore(test::TestRun& t, FileSystem& files, std::string* said = nullptr) {
  struct Out {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* file = ::open_memstream(&buffer, &size);
    ~Out() {
      std::fclose(file);
      std::free(buffer);
    }
  } out;
  const int status = support::RestoreInterruptedClosing(
      {files, t.archive, t.journal, out.file, "20260331-230000"});
  std::fflush(out.file);
  if (said != nullptr) said->assign(out.buffer, out.size);
  return status;
}

struct Reference {
  Files before;
  Files after;
  std::string printout;
  std::multiset<Bytes> pending;
  std::int64_t firstChange = 0;
  std::int64_t lastOperation = 0;
};

const Reference& Uninterrupted() {
  static const Reference reference = [] {
    Reference r;
    test::TestRun t(kInMemory);
    Pharmacy(t);
    r.before = DataFiles(t);
    r.pending = PendingQuotes(t);
    FaultyFileSystem fs(t.hostFiles, {t.dataDir, t.driveRoot / "FRENTE"});
    CountingConsole console(fs);
    EXPECT_FALSE(Close(t, fs, console));
    EXPECT_EQ(MovementDate(t), kNextDay);
    r.after = Masters(t);
    r.printout = t.printer.bytes;
    // The key that asks for the compaction is the second.
    r.firstChange = console.keysAt.at(1) + 1;
    r.lastOperation = fs.Operations();
    return r;
  }();
  return reference;
}

// A closing made after the restore: the files and the printout an
// uninterrupted one makes.
void ExpectClosedAgainAlike(test::TestRun& t, const std::string& what) {
  const Reference& reference = Uninterrupted();
  t.printer.bytes.clear();
  FaultyFileSystem none(t.hostFiles, {t.dataDir});
  CountingConsole console(none);
  Close(t, none, console);
  EXPECT_EQ(MovementDate(t), kNextDay) << what << ": closed again";
  EXPECT_EQ(Masters(t), reference.after) << what << ": closed again";
  EXPECT_EQ(t.printer.bytes, reference.printout) << what << ": the printout of the closing again";
}

// The checks after a stop; `what` names it for the failure messages. After
// the hand-off (`handedOff`) the day is finished on the disk itself; a stop
// before may leave the closing's previous versions, with its mark, for the
// next start to remove.
void ExpectNothingLost(test::TestRun& t, const std::string& what, bool handedOff = false) {
  const Reference& reference = Uninterrupted();
  const std::multiset<Bytes> pending = PendingQuotes(t);
  EXPECT_TRUE(std::includes(pending.begin(), pending.end(), reference.pending.begin(),
                            reference.pending.end()))
      << what << ": a pending quote is lost";
  const std::string date = MovementDate(t);
  if (date == kNextDay) {
    if (handedOff) {
      EXPECT_FALSE(AnyPreviousVersion(t)) << what << ": come back after the hand-off";
    }
    EXPECT_FALSE(NextStartIsRefused(t)) << what << ": the next start after the new date";
    EXPECT_FALSE(AnyPreviousVersion(t)) << what << ": left beside the new date";
    EXPECT_EQ(Masters(t), reference.after) << what << ": the day moved on";
    return;
  }
  ASSERT_EQ(date, kClosedDay) << what;
  if (!t.FileExists("FMENCMOV.ANT")) {
    // Nothing marks a maintenance under way: then nothing may have changed.
    EXPECT_EQ(DataFiles(t), reference.before) << what << ": changed with no mark";
    return;
  }
  EXPECT_TRUE(NextStartIsRefused(t)) << what;
  std::string said;
  EXPECT_EQ(Restore(t, t.files, &said), 0) << what << ": the restore refused: " << said;
  EXPECT_EQ(DataFiles(t), reference.before) << what << ": not restored";
  ExpectClosedAgainAlike(t, what);
}

struct Cut {
  const char* name;
  Order order;
};

class CrashMatrixCuts : public ::testing::TestWithParam<Cut> {};

TEST_P(CrashMatrixCuts, EveryPowerCutLeavesTheDataWholeOrRestorable) {
  const Reference& reference = Uninterrupted();
  ASSERT_GT(reference.lastOperation, reference.firstChange);
  int cuts = 0;
  for (std::int64_t k = reference.firstChange; k <= reference.lastOperation; ++k) {
    test::TestRun t(kInMemory);
    Pharmacy(t);
    FaultyFileSystem fs(t.hostFiles, {t.dataDir, t.driveRoot / "FRENTE"});
    fs.CutPowerAt(k);
    CountingConsole console(fs);
    if (!Close(t, fs, console)) continue;  // the closing ended before: nothing to cut
    ++cuts;
    fs.RestoreDurableState(GetParam().order, static_cast<std::uint64_t>(k));
    ExpectNothingLost(t, std::string(GetParam().name) + " cut at operation " + std::to_string(k));
    if (HasFailure()) break;
  }
  // And the power failing after the hand-off, before the system wrote out
  // what it still held.
  {
    test::TestRun t(kInMemory);
    Pharmacy(t);
    FaultyFileSystem fs(t.hostFiles, {t.dataDir, t.driveRoot / "FRENTE"});
    CountingConsole console(fs);
    ASSERT_FALSE(Close(t, fs, console));
    fs.RestoreDurableState(GetParam().order, 1);
    ExpectNothingLost(t, std::string(GetParam().name) + " cut after the hand-off", true);
  }
  EXPECT_GT(cuts, 0);
  std::printf("[ crash matrix ] %s: %d power cuts (operations %lld to %lld)\n", GetParam().name,
              cuts, static_cast<long long>(reference.firstChange),
              static_cast<long long>(reference.lastOperation));
}

INSTANTIATE_TEST_SUITE_P(Orders, CrashMatrixCuts,
                         ::testing::Values(Cut{"DataFirst", Order::DataFirst},
                                           Cut{"MetadataFirst", Order::MetadataFirst}),
                         [](const ::testing::TestParamInfo<Cut>& info) {
                           return std::string(info.param.name);
                         });

struct FaultKind {
  const char* name;
  int number;
  bool fromThenOn;
};

class CrashMatrixFaults : public ::testing::TestWithParam<FaultKind> {};

TEST_P(CrashMatrixFaults, AtEveryOperationLeaveTheDataWholeOrRestorable) {
  const Reference& reference = Uninterrupted();
  const FaultKind& kind = GetParam();
  int injected = 0;
  for (std::int64_t k = reference.firstChange; k <= reference.lastOperation; ++k) {
    test::TestRun t(kInMemory);
    Pharmacy(t);
    FaultyFileSystem fs(t.hostFiles, {t.dataDir, t.driveRoot / "FRENTE"});
    fs.FailAt(k, kind.number, kind.fromThenOn);
    CountingConsole console(fs);
    const std::string what = std::string(kind.name) + " at operation " + std::to_string(k);
    try {
      Close(t, fs, console);
    } catch (const std::exception& e) {
      ADD_FAILURE() << what << ": " << e.what();
      return;
    }
    if (fs.Injected() == 0) continue;
    ++injected;
    ExpectNothingLost(t, what);
    if (HasFailure()) return;
  }
  EXPECT_GT(injected, 0);
  std::printf("[ crash matrix ] %s: %d faults injected\n", kind.name, injected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CrashMatrixFaults,
    ::testing::Values(
        FaultKind{"disk full", dos::kDiskFull, false},
        FaultKind{"disk full for good", dos::kDiskFull, true},
        FaultKind{"device I/O", dos::kDeviceIo, false},
        FaultKind{"device I/O for good", dos::kDeviceIo, true},
        FaultKind{"lock held", dos::kPermissionDenied, false},
        FaultKind{"short write", FaultyFileSystem::kShortWrite, false},
        FaultKind{"rename reported failed", FaultyFileSystem::kRenameDoneButFailed, false},
        FaultKind{"rename reported not found", FaultyFileSystem::kRenameDoneButNotFound, false},
        FaultKind{"rename reported existing", FaultyFileSystem::kRenameDoneButExists, false},
        FaultKind{"delete reported not found", FaultyFileSystem::kDeleteDoneButNotFound, false}),
    [](const ::testing::TestParamInfo<FaultKind>& info) {
      std::string name;
      for (const char* c = info.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

// A closing stopped in its daily maintenance, then the restore cut at each
// of its own operations: run again, it completes the same way.
TEST(CrashMatrixRestore, ACutAnywhereInTheRestoreLeavesItToBeRunAgain) {
  const Reference& reference = Uninterrupted();
  // The stopped closing: disk full for good from the middle of the
  // maintenance on (the first rename of an agreement's entries).
  auto interrupted = [&](test::TestRun& t) {
    Pharmacy(t);
    FaultyFileSystem fs(t.hostFiles, {t.dataDir, t.driveRoot / "FRENTE"});
    fs.FailAt((reference.firstChange + reference.lastOperation) * 3 / 4, dos::kDiskFull, true);
    CountingConsole console(fs);
    Close(t, fs, console);
  };
  std::int64_t operations = 0;
  // The interrupted state, made once and laid out again for each cut.
  std::vector<std::pair<std::string, Bytes>> state;
  auto layOut = [&](test::TestRun& t) {
    for (const auto& [path, bytes] : state) {
      std::filesystem::create_directories((t.temp.path() / path).parent_path());
      std::ofstream(t.temp.path() / path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
  };
  {
    test::TestRun t(kInMemory);
    interrupted(t);
    ASSERT_TRUE(t.FileExists("FMENCMOV.ANT"));
    state = t.Snapshot();
    FaultyFileSystem fs(t.hostFiles, {t.dataDir});
    RecordCache files(fs);
    ASSERT_EQ(Restore(t, files), 0);
    operations = fs.Operations();
    ASSERT_EQ(DataFiles(t), reference.before);
  }
  int cuts = 0;
  for (Order order : {Order::DataFirst, Order::MetadataFirst}) {
    for (std::int64_t k = 1; k <= operations; ++k) {
      const std::string what =
          std::string(order == Order::DataFirst ? "data first" : "metadata first") +
          ", restore cut at operation " + std::to_string(k);
      test::TestRun t(kInMemory);
      layOut(t);
      FaultyFileSystem fs(t.hostFiles, {t.dataDir});
      fs.CutPowerAt(k);
      {
        RecordCache files(fs);
        try {
          Restore(t, files);
        } catch (const PowerCut&) {
        }
      }
      if (fs.Injected() == 0) continue;
      ++cuts;
      fs.RestoreDurableState(order, static_cast<std::uint64_t>(k));
      // Run again it completes, or there is nothing left to do: the cut fell
      // after the mark was moved aside, the last step.
      std::string said;
      const int status = Restore(t, t.files, &said);
      EXPECT_TRUE(status == 0 || (status == 1 && !t.FileExists("FMENCMOV.ANT")))
          << what << ": run again: " << said;
      EXPECT_EQ(DataFiles(t), reference.before) << what;
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(cuts, 0);
  std::printf("[ crash matrix ] restore: %d power cuts, each run again to the end\n", cuts);
}

}  // namespace
}  // namespace fm
