// A whole month-end closing of a small pharmacy, stopped at every operation
// from the first change of a data file to the hand-off: by a power cut (what
// was not on the disk is lost) and by each kind of fault, once and from then
// on. Whatever the stop, the data is never lost: either the day is still
// open, a restart is refused while any previous version lies around and the
// safety archive brings every file back byte for byte, or the day has moved
// on and every rebuilt file is the one an uninterrupted closing writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "closing/closing_sequence.h"
#include "files/byte_codec.h"
#include "files/stat_file.h"
#include "fixtures/builders.h"
#include "fixtures/customer_builders.h"
#include "fixtures/product_builders.h"
#include "fixtures/receivable_builders.h"
#include "fixtures/report_fixtures.h"
#include "fixtures/small_pharmacy.h"
#include "fixtures/test_run.h"
#include "platform/dos_error.h"
#include "platform/fake/faulty_file_system.h"
#include "platform/record_cache.h"

namespace fm {
namespace {

using test::DataFiles;
using test::Files;
using test::kClosedDay;
using test::kNextDay;
using test::MovementDate;
using test::SmallMonthEndPharmacy;

// Reads the operation count at every key, so that the last key (the "S" to
// the printout) tells where the data files begin to change.
class CountingConsole : public FakeConsole {
 public:
  explicit CountingConsole(const FaultyFileSystem& fs) : fs_(fs) {}
  std::string PollKey() override {
    std::string key = FakeConsole::PollKey();
    if (!key.empty()) lastKeyAt = fs_.Operations();
    return key;
  }
  std::int64_t lastKeyAt = 0;

 private:
  const FaultyFileSystem& fs_;
};

struct Stop {
  bool powerCut = false;
  std::string handedTo;
};

// A closing answered throughout; retries of a fault get a key each, and an
// endless one is given up with ESC.
Stop Close(test::TestRun& t, FaultyFileSystem& fs, CountingConsole& console) {
  RecordCache files(fs);
  Platform platform{console, t.printer, files, t.archive, t.shell, t.launcher, t.random, t.journal};
  fm::Run run(platform);
  run.shared = SharedInts{0, 1, 0};
  console.Type("SN").Type("010426SS").Key(FakeConsole::kEnter).Key(FakeConsole::kEnter);
  console.Wait(1).Type("S");  // once "IMPRESSAO OK?" is shown
  for (int i = 0; i < 3; ++i) console.Wait(1).Type("x");
  // Given up with ESC; a fault that stays also fails the closing of the
  // files on the way out, asking again.
  for (int i = 0; i < 10; ++i) console.Wait(1).Key(FakeConsole::kEsc);
  // A lock held for good is waited for for good; a minute is enough here.
  console.onPause = [](int pause) {
    if (pause > 60) throw std::runtime_error("an endless lock wait");
  };
  std::size_t started = t.launcher.started.size();
  try {
    RunAndHandOff(run);
  } catch (const PowerCut&) {
    return {true, ""};
  }
  return {false, t.launcher.started.size() > started ? t.launcher.started.back().program : ""};
}

bool PreviousVersionLeft(const test::TestRun& t) {
  for (const auto& entry : std::filesystem::directory_iterator(t.dataDir)) {
    std::string ext = entry.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (ext == ".ANT") return true;
  }
  return false;
}

// The next start of the closing, as the menu would make it.
bool NextStartIsRefused(test::TestRun& t) {
  FakeConsole console;
  FakeLauncher launcher;
  Platform platform{console, t.printer, t.files, t.archive, t.shell, launcher, t.random, t.journal};
  fm::Run run(platform);
  run.shared = SharedInts{0, 1, 0};
  console.Type("x");
  RunAndHandOff(run);
  return console.KeysLeft() == 0 && !console.snapshots.empty() &&
         console.snapshots.back().RowText(12, 7, 30) == "Encerramento Bloqueado. " &&
         !launcher.started.empty() && launcher.started.back().program == "ZEDAZO";
}

// What the support does: every data file put back from the safety archive.
Files RestoredFromTheArchive(const test::TestRun& t) {
  for (const auto& [name, bytes] : DataFiles(t)) std::filesystem::remove(t.Data(name));
  std::string command = "unzip -qq -o '" + t.Data("FMENCMOV.BKP").string() + "' -d '" +
                        t.dataDir.string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << "the archive does not extract";
  return DataFiles(t);
}

// The .ARQ files of a finished closing, but for the files the roll-forward
// deletes or the hand-off creates.
Files MasterFiles(const Files& all) {
  Files masters;
  for (const auto& [name, bytes] : all) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.ends_with(".ARQ") && upper != "FMCAIXA.ARQ" && upper != "FMLOCK.ARQ")
      masters[name] = bytes;
  }
  return masters;
}

struct Reference {
  Files before;
  Files after;
  std::int64_t firstChange = 0;
  std::int64_t lastOperation = 0;
};

const Reference& Uninterrupted() {
  static const Reference reference = [] {
    Reference r;
    test::TestRun t;
    SmallMonthEndPharmacy(t);
    r.before = DataFiles(t);
    FaultyFileSystem fs(t.hostFiles, {t.dataDir});
    CountingConsole console(fs);
    Stop stop = Close(t, fs, console);
    EXPECT_EQ(stop.handedTo, "ZEDAZO");
    EXPECT_EQ(MovementDate(t), kNextDay);
    r.after = MasterFiles(DataFiles(t));
    r.firstChange = console.lastKeyAt + 1;
    r.lastOperation = fs.Operations();
    return r;
  }();
  return reference;
}

// The checks after a stop; `what` names the stop for the failure messages.
void ExpectNothingLost(test::TestRun& t, const std::string& what) {
  const Reference& reference = Uninterrupted();
  const std::string date = MovementDate(t);
  if (date == kNextDay) {
    EXPECT_EQ(MasterFiles(DataFiles(t)), reference.after) << what << ": the day moved on";
    return;
  }
  ASSERT_EQ(date, kClosedDay) << what;
  if (!PreviousVersionLeft(t)) {
    // Nothing marks a maintenance under way: then nothing may have changed.
    EXPECT_EQ(DataFiles(t), reference.before) << what << ": changed with no mark";
    return;
  }
  EXPECT_TRUE(NextStartIsRefused(t)) << what;
  EXPECT_EQ(RestoredFromTheArchive(t), reference.before) << what << ": not restorable";
}

TEST(CrashMatrix, EveryPowerCutLeavesTheDataWholeOrRestorable) {
  const Reference& reference = Uninterrupted();
  ASSERT_GT(reference.lastOperation, reference.firstChange);
  int cuts = 0;
  for (std::int64_t k = reference.firstChange; k <= reference.lastOperation; ++k) {
    test::TestRun t;
    SmallMonthEndPharmacy(t);
    FaultyFileSystem fs(t.hostFiles, {t.dataDir, t.driveRoot / "FRENTE"});
    fs.CutPowerAt(k);
    CountingConsole console(fs);
    Stop stop = Close(t, fs, console);
    if (!stop.powerCut) continue;  // the closing ended before: nothing to cut
    ++cuts;
    fs.RestoreDurableState();
    ExpectNothingLost(t, "power cut at operation " + std::to_string(k));
    if (HasFailure()) break;
  }
  EXPECT_GT(cuts, 0);
  RecordProperty("cuts", cuts);
  std::printf("power cuts tried: %d (operations %lld to %lld)\n", cuts,
              static_cast<long long>(reference.firstChange),
              static_cast<long long>(reference.lastOperation));
}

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
    test::TestRun t;
    SmallMonthEndPharmacy(t);
    FaultyFileSystem fs(t.hostFiles, {t.dataDir});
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
  std::printf("%s: %d faults injected\n", kind.name, injected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CrashMatrixFaults,
    ::testing::Values(FaultKind{"disk full", dos::kDiskFull, false},
                      FaultKind{"disk full for good", dos::kDiskFull, true},
                      FaultKind{"device I/O", dos::kDeviceIo, false},
                      FaultKind{"device I/O for good", dos::kDeviceIo, true},
                      FaultKind{"lock held", dos::kPermissionDenied, false},
                      FaultKind{"short write", FaultyFileSystem::kShortWrite, false},
                      FaultKind{"rename reported failed", FaultyFileSystem::kRenameDoneButFailed,
                                false}),
    [](const ::testing::TestParamInfo<FaultKind>& info) {
      std::string name;
      for (const char* c = info.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

}  // namespace
}  // namespace fm
