#include "maintenance/merge_files.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "files/receivable_files.h"
#include "files/stat_file.h"
#include "fixtures/receivable_builders.h"
#include "fixtures/test_run.h"
#include "hand_off.h"
#include "maintenance/daily_maintenance.h"
#include "platform/dos_error.h"
#include "platform/fake/faulty_file_system.h"
#include "platform/record_cache.h"

namespace fm {
namespace {

using test::Bytes;
using test::EntryBuilder;

constexpr int kAgreement = AgreementEntryRecord::kLength;

// Agreements of every kind for merges made side by side: live and deleted,
// with and without entries and movements, some with no file at all; and
// walk-in entries with the day's movements.
void ManyAgreements(test::TestRun& t, int count, std::uint32_t seed) {
  std::mt19937 random(seed);
  auto entries = [&](int most, std::uint8_t filler) {
    std::vector<EntryBuilder> made;
    const int n = static_cast<int>(random() % (most + 1));
    for (int i = 0; i < n; ++i)
      made.push_back({static_cast<std::int16_t>(static_cast<int>(random() % 40) - 5),
                      static_cast<std::int16_t>(static_cast<int>(random() % 3) - 1),
                      (random() % 1000) / 8.0, static_cast<std::uint8_t>(filler + i)});
    return made;
  };
  std::vector<test::AgreementBuilder> agreements;
  for (int c = 1; c <= count; ++c) {
    agreements.push_back(
        {10.0 * c + 0.25, random() % 5 == 0 ? 'X' : ' ', static_cast<std::uint8_t>(c)});
    const std::string code = AgreementCode(c);
    if (random() % 4 != 0)
      t.WriteFile(AgreementFileName(code, ".ARQ"), test::EntryFile(entries(6, 0x20), kAgreement));
    if (random() % 3 == 0)
      t.WriteFile(AgreementFileName(code, ".AMV"), test::EntryFile(entries(4, 0x80), kAgreement));
  }
  t.WriteFile("FMCONV.ARQ", test::AgreementFile(agreements));
  t.WriteFile("FMCRAVUL.ARQ", test::EntryFile(entries(20, 0x10), ReceivableRecord::kLength));
  t.WriteFile("FMVPRAVU.AMV", test::EntryFile(entries(10, 0x50), ReceivableRecord::kLength));
}

// Agreements 1 and 10001 share their code and so their files; those
// between are deleted. The second one's rename finds the first one's
// previous version: the maintenance stops there (Erro 58).
void TwoAgreementsOfOneCode(test::TestRun& t) {
  std::vector<test::AgreementBuilder> agreements(10001, {1, 'X'});
  agreements.front() = {5, ' '};
  agreements.back() = {7, ' '};
  t.WriteFile("FMCONV.ARQ", test::AgreementFile(agreements));
  t.WriteFile("FM00019.ARQ", test::EntryFile({{3, 1, 1.5, 0x21}, {9, 1, 2.5, 0x22}}, kAgreement));
  t.WriteFile("FM00019.AMV", test::EntryFile({{4, 1, 4.5, 0x81}}, kAgreement));
}

// What a maintenance leaves, and whether it stopped (the fatal screen).
struct Maintained {
  std::vector<std::pair<std::string, Bytes>> files;
  double receivables = 0, agreements = 0;
  std::vector<std::string> journal, held;
  bool stopped = false;
};

Maintained Maintain(test::TestRun& t, Run& run) {
  LoadStatistics(run);
  bool stopped = false;
  try {
    DailyMaintenance(run);
  } catch (const HandOff&) {
    stopped = true;
  }
  Maintained m{
      t.Snapshot(), run.daily.ReceivablesTotal, run.daily.AgreementsTotal, t.journal.events, {}};
  for (const HeldMovementFile& held : run.movementHold.files) m.held.push_back(held.name);
  m.stopped = stopped;
  return m;
}

Maintained MaintainWith(int requests, void (*pharmacy)(test::TestRun&)) {
  test::TestRun t;
  pharmacy(t);
  t.console.Wait(1).Type("x");
  t.run.requests.Resize(requests);
  return Maintain(t, t.run);
}

// Each agreement's files opened ahead of its merge and closed behind it,
// many agreements at once: the same files, totals (to the last bit: every
// amount is added in the same order), journal, movement hold and stop as the
// merges made one after another; none of an agreement's requests comes
// before those of an earlier agreement of the same code are over.
TEST(MergesInFlight, ManyAtOnceLeaveWhatOneAtATimeLeaves) {
  struct Case {
    const char* name;
    void (*pharmacy)(test::TestRun&);
  } cases[] = {
      {"agreements of every kind", [](test::TestRun& t) { ManyAgreements(t, 90, 7); }},
      {"two agreements of one code", TwoAgreementsOfOneCode},
  };
  for (const Case& c : cases) {
    const Maintained one = MaintainWith(1, c.pharmacy);
    const Maintained many = MaintainWith(8, c.pharmacy);
    EXPECT_EQ(many.files, one.files) << c.name;
    EXPECT_EQ(many.receivables, one.receivables) << c.name;
    EXPECT_EQ(many.agreements, one.agreements) << c.name;
    EXPECT_EQ(many.journal, one.journal) << c.name;
    EXPECT_EQ(many.held, one.held) << c.name;
    EXPECT_EQ(many.stopped, one.stopped) << c.name;
  }
}

// The trap's console is used on the run's thread only, whatever thread
// met the failure.
class ConsoleOfOneThread : public FakeConsole {
 public:
  std::string PollKey() override {
    Check();
    return FakeConsole::PollKey();
  }
  void PauseOneSecond() override {
    Check();
    FakeConsole::PauseOneSecond();
  }
  bool otherThread = false;

 private:
  void Check() { otherThread = otherThread || std::this_thread::get_id() != runs_; }
  std::thread::id runs_ = std::this_thread::get_id();
};

// A request that fails, once, wherever it falls in the maintenance (many
// of them made ahead of or behind their merge on the pool's threads): it
// reaches the trap on the run's thread, which waits (a lock held elsewhere)
// or asks for a key (a device error) and retries, and the maintenance
// leaves what it leaves without the failure.
TEST(MergesInFlight, AFailureAnywhereReachesTheTrapOnTheRunsThreadAndItsRetryFinishesTheWork) {
  auto pharmacy = [](test::TestRun& t) { ManyAgreements(t, 30, 3); };
  const Maintained reference = MaintainWith(1, pharmacy);
  // The maintenance over the fault-injecting file system, failing its
  // `nth` operation with `number` (none: 0); how many operations it made.
  struct Faulted {
    Maintained maintained;
    std::int64_t operations = 0, injected = 0;
    bool otherThread = false;
    int pauses = 0;
    bool keyRead = false;
  };
  auto maintain = [&](std::int64_t nth, int number) {
    test::TestRun t(test::TempDir::Kind::InMemory);
    pharmacy(t);
    FaultyFileSystem faulty(t.hostFiles, {t.dataDir});
    RecordCache files(faulty);
    ConsoleOfOneThread console;
    console.Wait(1).Type("x");
    Platform platform = t.platform.With(console, files);
    fm::Run run(platform);
    run.requests.Resize(8);
    if (number != 0) faulty.FailAt(nth, number);
    Faulted f;
    f.maintained = Maintain(t, run);
    f.operations = faulty.Operations();
    f.injected = faulty.Injected();
    f.otherThread = console.otherThread;
    f.pauses = console.pauses;
    f.keyRead = console.KeysLeft() == 0;
    return f;
  };
  const std::int64_t operations = maintain(0, 0).operations;
  ASSERT_GT(operations, 250);
  for (int number : {dos::kPermissionDenied, dos::kDeviceIo}) {
    for (std::int64_t k = 1; k <= operations; ++k) {
      const Faulted f = maintain(k, number);
      const Maintained& m = f.maintained;
      const std::string what = "error " + std::to_string(number) + " at " + std::to_string(k);
      ASSERT_EQ(f.injected, 1) << what;
      EXPECT_FALSE(f.otherThread) << what;
      // A lock waited for a second; a device error answered by a key.
      EXPECT_EQ(f.pauses, number == dos::kPermissionDenied ? 1 : 0) << what;
      EXPECT_TRUE(f.keyRead || number == dos::kPermissionDenied) << what;
      EXPECT_EQ(m.files, reference.files) << what;
      EXPECT_EQ(m.agreements, reference.agreements) << what;
      EXPECT_EQ(m.receivables, reference.receivables) << what;
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace fm
