#include "closing/crash_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "closing/closing_sequence.h"
#include "closing/frontend_queue.h"
#include "files/archive_names.h"
#include "files/maintenance_mark.h"
#include "fixtures/queue_builders.h"
#include "fixtures/receivable_builders.h"
#include "fixtures/report_fixtures.h"
#include "platform/dos_error.h"
#include "platform/fake/forwarding_file_system.h"
#include "platform/fake/host_file.h"
#include "platform/posix/zip_archive.h"
#include "platform/posix/zip_writer.h"
#include "platform/record_cache.h"
#include "support/restore.h"

namespace fm::crash {

using test::DataFiles;
using test::kClosedDay;
using test::kNextDay;
using test::MovementDate;

namespace {

// Yesterday's safety archive of the pharmacy (another day's sales in it):
// the one the closing replaces, and the one kept for each of the two days
// before.
struct Yesterday {
  Bytes bytes;
  std::uint32_t digest = 0;
};

const Yesterday& YesterdaysArchive() {
  static const Yesterday yesterday = [] {
    test::TestRun t(kInMemory);
    test::SmallMonthEndPharmacy(t);
    t.WriteFile("FMVVISTA.AMV", Bytes(20, 9));
    const std::vector<ArchiveMember> members =
        posix::WriteSafetyArchive(t.dataDir, kSafetyArchiveName);
    return Yesterday{t.ReadFile(kSafetyArchiveName), ArchiveDigest(members)};
  }();
  return yesterday;
}

constexpr const char* kOlderKept[] = {"1260329.ZIP", "1260330.ZIP"};
const std::string kTodayKept = KeptArchiveName("1260331");

}  // namespace

void Pharmacy(test::TestRun& t) {
  test::SmallMonthEndPharmacy(t);
  auto put = [&](const char* name, const Bytes& bytes) {
    std::ofstream(t.driveRoot / "FRENTE" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  };
  put("VENDA1.TXT", test::QuoteFile({test::Quote(' ', 1), test::Quote('X', 2)}));
  put("VENDA2.TXT", test::QuoteFile({test::Quote('X', 3), test::Quote(' ', 4)}));
  t.WriteFile(kSafetyArchiveName, YesterdaysArchive().bytes);
  for (const char* older : kOlderKept)
    t.WriteFile(std::string(kArchivesFolder) + "/" + older, YesterdaysArchive().bytes);
}

CrashDisk::CrashDisk(const test::TestRun& t, Disk disk)
    : ModelledDisk(
          t, disk == Disk::Local ? posix::FlushPolicy::WholeDisk : posix::FlushPolicy::EachFile,
          {t.dataDir, t.driveRoot / "FRENTE", t.dataDir / kArchivesFolder}) {}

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

// The safety archive as the closing sees it, with what became of it
// recorded.
class RecordedArchive : public Archive {
 public:
  RecordedArchive(Archive& real, Closed& closed) : real_(real), closed_(closed) {}
  void Begin(const std::string& name, const std::vector<std::string>& besides) override {
    real_.Begin(name, besides);
  }
  std::vector<Member> Finish() override {
    std::vector<Member> members = real_.Finish();
    closed_.archived = ArchiveDigest(members);
    return members;
  }
  bool Failed() const override { return real_.Failed(); }
  void Abandon() override { real_.Abandon(); }
  KeptCopy KeepCopy(const std::string& name, const std::string& folder, const std::string& copyName,
                    int keep, std::uint64_t reserve) override {
    KeptCopy kept = real_.KeepCopy(name, folder, copyName, keep, reserve);
    closed_.kept = kept.problem.empty();
    return kept;
  }
  std::unique_ptr<ArchiveReader> Open(const std::string& name) override { return real_.Open(name); }
  std::unique_ptr<ArchiveReader> OpenHostPath(const std::filesystem::path& path) override {
    return real_.OpenHostPath(path);
  }

 private:
  Archive& real_;
  Closed& closed_;
};

// Notes when the quote files' last change, the emptying of VENDA2.TXT, is
// flushed: the operation count once the first SyncAll after it is done.
class QueueWatch : public ForwardingFileSystem {
 public:
  QueueWatch(FaultyFileSystem& fs, Closed& closed)
      : ForwardingFileSystem(fs), fs_(fs), closed_(closed) {}
  void Empty(const std::string& name) override {
    real_.Empty(name);
    emptied_ = emptied_ || name == kQueueFile2;
  }
  void SyncAll() override {
    real_.SyncAll();
    if (emptied_ && closed_.queueFlushed == 0) closed_.queueFlushed = fs_.Operations();
  }

 private:
  const FaultyFileSystem& fs_;
  Closed& closed_;
  bool emptied_ = false;
};

}  // namespace

std::string CountingConsole::PollKey() {
  std::string key = FakeConsole::PollKey();
  if (!key.empty()) keysAt.push_back(fs_.Operations());
  return key;
}

namespace {

struct Sale {
  const char* file;
  int step;  // made as the closing reaches it
  Bytes record;
};
const Sale kSales[kSalesAfterThePass] = {
    {"FMVVISTA.AMV", 26, test::MovementFileBytes({{901, 50, -2}})},
    {"FMVPRAVU.AMV", 28, test::EntryBuilder{4, 1, 30, 0x55}.Bytes(23)},
};

}  // namespace

Files WithSales(Files files, int made) {
  for (int i = 0; i < made; ++i) {
    Bytes& bytes = files[kSales[i].file];
    bytes.insert(bytes.end(), kSales[i].record.begin(), kSales[i].record.end());
  }
  return files;
}

Closed Close(test::TestRun& t, CrashDisk& disk, CountingConsole& console,
             SalesAfterThePass* sales) {
  Closed closed;
  FaultyFileSystem& fs = disk.fs;
  QueueWatch watch(fs, closed);
  RecordCache files(watch);
  // Written within its Begin, so that its steps fall in one order among the
  // disk's operations.
  posix::ArchiveWriteOptions options;
  options.hooks = disk.ArchiveHooks();
  options.inBackground = false;
  options.threads = 1;  // the pharmacy's files are a few bytes each
  posix::ZipArchive zip(t.dataDir, options);
  RecordedArchive archive(zip, closed);
  Platform platform = t.platform.With(console, files, archive);
  fm::Run run(platform);
  run.shared = SharedInts{0, 1, 0};
  run.requests.Resize(kRequestsInFlight);
  if (sales != nullptr)
    run.OnStep = [&fs, sales](int step) {
      for (const Sale& sale : kSales) {
        if (sale.step != step) continue;
        if (sales->firstAt == 0) sales->firstAt = fs.Operations() + 1;
        try {
          auto otherPc =
              fs.Open(sale.file, static_cast<int>(sale.record.size()), ShareMode::Shared);
          otherPc->Write(otherPc->RecordCount() + 1, sale.record);
          otherPc->Sync();
          otherPc->Close();
        } catch (const PowerCut&) {
          sales->cutDuringOne = true;
          throw;
        }
        ++sales->made;
      }
    };
  AnswerTheClosing(console);
  // A lock held for good is waited for for good; a minute is enough here.
  console.onPause = [](int pause) {
    if (pause > 60) throw std::runtime_error("an endless lock wait");
  };
  try {
    RunAndHandOff(run);
  } catch (const PowerCut&) {
    closed.cut = true;
  }
  return closed;
}

namespace {

// The files a finished closing leaves, but those the hand-off creates.
Files Masters(const test::TestRun& t) {
  Files files = DataFiles(t);
  files.erase("FMLOCK.ARQ");
  return files;
}

// A previous version, or a movement file but the new day's ones in `after`.
bool AnyPreviousVersion(const test::TestRun& t, const Files& after) {
  for (const auto& [name, bytes] : DataFiles(t)) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.ends_with(".ANT") || (upper.ends_with(".AMV") && !after.contains(name))) return true;
  }
  return false;
}

// The next start of the closing, as the menu makes it, left at the network
// warning: whether it was refused.
bool NextStartIsRefused(test::TestRun& t) {
  FakeConsole console;
  FakeLauncher launcher;
  Platform platform = t.platform.With(console, launcher);
  fm::Run run(platform);
  run.shared = SharedInts{0, 1, 0};
  console.Type("N");
  RunAndHandOff(run);
  return !console.snapshots.empty() &&
         console.snapshots.back().RowText(12, 7, 30) == "Encerramento Bloqueado. ";
}

// The digest of the archive at `path` when it reads back whole.
std::optional<std::uint32_t> WholeArchive(test::TestRun& t, const std::filesystem::path& path) {
  try {
    const std::unique_ptr<ArchiveReader> reader = t.archive.OpenHostPath(path);
    if (!reader->Check().empty()) return std::nullopt;
    return ArchiveDigest(reader->Members());
  } catch (const DosError&) {
    return std::nullopt;
  }
}

// After any stop FMENCMOV.BKP is whole, yesterday's or the closing's, the
// closing's once finished; every kept archive is whole, the older ones as
// they were, and the day's there once kept.
void ExpectArchivesWhole(test::TestRun& t, const Reference& reference, const Closed& closed,
                         const std::string& what) {
  const std::optional<std::uint32_t> archive = WholeArchive(t, t.Data(kSafetyArchiveName));
  EXPECT_TRUE(archive == YesterdaysArchive().digest || archive == reference.archived)
      << what << ": the safety archive is damaged or lost";
  if (closed.archived) {
    EXPECT_EQ(archive, closed.archived) << what << ": the safety archive finished is not there";
  }
  for (const char* older : kOlderKept)
    EXPECT_TRUE(t.ReadFile(std::string(kArchivesFolder) + "/" + older) == YesterdaysArchive().bytes)
        << what << ": the kept archive " << older << " changed";
  for (const auto& entry : std::filesystem::directory_iterator(t.Data(kArchivesFolder))) {
    if (entry.path().extension() != ".ZIP") continue;
    EXPECT_TRUE(WholeArchive(t, entry.path())) << what << ": " << entry.path() << " is damaged";
  }
  if (closed.kept) {
    EXPECT_EQ(WholeArchive(t, t.Data(kTodayKept)), closed.archived)
        << what << ": the day's kept archive is lost";
  }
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

namespace {

// The closing of the pharmacy with the first `salesBefore` sales in its
// files from the start, and, with `salesAfterThePass`, those sales made
// during it.
Reference MakeReference(Disk disk, int salesBefore, bool salesAfterThePass) {
  Reference r;
  r.disk = disk;
  test::TestRun t(kInMemory);
  Pharmacy(t);
  for (const auto& [name, bytes] : WithSales(DataFiles(t), salesBefore)) t.WriteFile(name, bytes);
  r.before = DataFiles(t);
  r.pending = PendingQuotes(t);
  CrashDisk model(t, disk);
  CountingConsole console(model.fs);
  SalesAfterThePass sales;
  const Closed closed = Close(t, model, console, salesAfterThePass ? &sales : nullptr);
  EXPECT_FALSE(closed.cut);
  EXPECT_TRUE(closed.archived && closed.kept && closed.queueFlushed > 0);
  EXPECT_EQ(MovementDate(t), kNextDay);
  r.after = Masters(t);
  r.printout = t.printer.bytes;
  r.archived = closed.archived.value_or(0);
  r.queueFlushed = closed.queueFlushed;
  // The key that asks for the compaction is the second.
  r.firstChange = console.keysAt.at(1) + 1;
  r.lastOperation = model.fs.Operations();
  r.firstSale = sales.firstAt;
  return r;
}

// A closing made after the restore, with the `made` sales the restore kept:
// the files and the printout an uninterrupted one makes of those files.
void ExpectClosedAgainAlike(test::TestRun& t, Disk disk, const std::string& what, int made) {
  static std::map<std::pair<Disk, int>, Reference> closedAgain;
  const auto key = std::make_pair(disk, made);
  if (!closedAgain.contains(key)) closedAgain[key] = MakeReference(disk, made, false);
  const Reference& reference = closedAgain[key];
  t.printer.bytes.clear();
  CrashDisk none(t, disk);
  CountingConsole console(none.fs);
  Close(t, none, console);
  EXPECT_EQ(MovementDate(t), kNextDay) << what << ": closed again";
  EXPECT_EQ(Masters(t), reference.after) << what << ": closed again";
  EXPECT_EQ(t.printer.bytes, reference.printout) << what << ": the printout of the closing again";
}

}  // namespace

const Reference& Uninterrupted(Disk disk, bool salesAfterThePass) {
  static std::map<std::pair<Disk, bool>, Reference> made;
  const auto key = std::make_pair(disk, salesAfterThePass);
  if (!made.contains(key)) made[key] = MakeReference(disk, 0, salesAfterThePass);
  return made[key];
}

Outcomes outcomes;

void ExpectNothingLost(test::TestRun& t, const Reference& reference, const Closed& closed,
                       std::int64_t at, const std::string& what, bool handedOff,
                       const SalesAfterThePass* sales) {
  const int made = sales != nullptr ? sales->made : 0;
  ExpectArchivesWhole(t, reference, closed, what);
  const std::multiset<Bytes> pending = PendingQuotes(t);
  EXPECT_TRUE(std::includes(pending.begin(), pending.end(), reference.pending.begin(),
                            reference.pending.end()))
      << what << ": a pending quote is lost";
  // Once the compaction is flushed, no pending quote is in both files.
  if (handedOff || at > reference.queueFlushed) {
    EXPECT_TRUE(pending == reference.pending) << what << ": a pending quote is there twice";
  }
  const std::string date = MovementDate(t);
  if (date == kNextDay) {
    if (handedOff) {
      EXPECT_FALSE(AnyPreviousVersion(t, reference.after))
          << what << ": come back after the hand-off";
    }
    EXPECT_FALSE(NextStartIsRefused(t)) << what << ": the next start after the new date";
    EXPECT_FALSE(AnyPreviousVersion(t, reference.after)) << what << ": left beside the new date";
    EXPECT_EQ(Masters(t), reference.after) << what << ": the day moved on";
    ++outcomes.movedOn;
    return;
  }
  ASSERT_EQ(date, kClosedDay) << what;
  if (!t.FileExists(kMaintenanceMarkName)) {
    // Nothing marks a maintenance under way: then nothing may have changed.
    EXPECT_EQ(DataFiles(t), reference.before) << what << ": changed with no mark";
    ++outcomes.unchanged;
    return;
  }
  EXPECT_TRUE(NextStartIsRefused(t)) << what;
  std::string said;
  EXPECT_EQ(Restore(t, t.files, &said), 0) << what << ": the restore refused: " << said;
  EXPECT_EQ(DataFiles(t), WithSales(reference.before, made)) << what << ": not restored";
  ExpectClosedAgainAlike(t, reference.disk, what, made);
  ++outcomes.restored;
}

}  // namespace fm::crash
