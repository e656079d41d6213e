#include "closing/crash_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "closing/closing_sequence.h"
#include "fixtures/queue_builders.h"
#include "platform/fake/host_file.h"
#include "platform/record_cache.h"
#include "support/restore.h"

namespace fm::crash {

using test::DataFiles;
using test::kClosedDay;
using test::kNextDay;
using test::MovementDate;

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

namespace {

std::multiset<Bytes> PendingQuotes(const test::TestRun& t) {
  std::multiset<Bytes> pending;
  for (const char* name : {"VENDA1.TXT", "VENDA2.TXT"}) {
    const Bytes bytes = ReadHostFile(t.driveRoot / "FRENTE" / name);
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

}  // namespace

std::string CountingConsole::PollKey() {
  std::string key = FakeConsole::PollKey();
  if (!key.empty()) keysAt.push_back(fs_.Operations());
  return key;
}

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

namespace {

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

}  // namespace

int Restore(test::TestRun& t, FileSystem& files, std::string* said) {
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

namespace {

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

}  // namespace

Outcomes outcomes;

void ExpectNothingLost(test::TestRun& t, const std::string& what, bool handedOff) {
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
    ++outcomes.movedOn;
    return;
  }
  ASSERT_EQ(date, kClosedDay) << what;
  if (!t.FileExists("FMENCMOV.ANT")) {
    // Nothing marks a maintenance under way: then nothing may have changed.
    EXPECT_EQ(DataFiles(t), reference.before) << what << ": changed with no mark";
    ++outcomes.unchanged;
    return;
  }
  EXPECT_TRUE(NextStartIsRefused(t)) << what;
  std::string said;
  EXPECT_EQ(Restore(t, t.files, &said), 0) << what << ": the restore refused: " << said;
  EXPECT_EQ(DataFiles(t), reference.before) << what << ": not restored";
  ExpectClosedAgainAlike(t, what);
  ++outcomes.restored;
}

}  // namespace fm::crash
