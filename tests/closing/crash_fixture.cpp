#include "closing/crash_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "closing/closing_sequence.h"
#include "fixtures/queue_builders.h"
#include "fixtures/receivable_builders.h"
#include "fixtures/report_fixtures.h"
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
  void Begin(const std::string& name, const std::vector<std::string>& besides) override {
    fs_.Observe("archive begin");
    real_.Begin(name, besides);
  }
  std::vector<Member> Finish() override {
    fs_.Observe("archive finish");
    return real_.Finish();
  }
  void Abandon() override { real_.Abandon(); }
  KeptCopy KeepCopy(const std::string& name, const std::string& folder, const std::string& copyName,
                    int keep, std::uint64_t reserve) override {
    fs_.Observe("archive copy");
    return real_.KeepCopy(name, folder, copyName, keep, reserve);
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

bool Close(test::TestRun& t, FaultyFileSystem& fs, CountingConsole& console,
           SalesAfterThePass* sales) {
  RecordCache files(fs);
  ObservedArchive archive(t.archive, fs);
  Platform platform{console, t.printer, files, archive, t.shell, t.launcher, t.random, t.journal};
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

namespace {

// The closing of the pharmacy with the first `salesBefore` sales in its
// files from the start, and, with `salesAfterThePass`, those sales made
// during it.
Reference MakeReference(int salesBefore, bool salesAfterThePass) {
  Reference r;
  test::TestRun t(kInMemory);
  Pharmacy(t);
  for (const auto& [name, bytes] : WithSales(DataFiles(t), salesBefore)) t.WriteFile(name, bytes);
  r.before = DataFiles(t);
  r.pending = PendingQuotes(t);
  FaultyFileSystem fs(t.hostFiles, {t.dataDir, t.driveRoot / "FRENTE"});
  CountingConsole console(fs);
  SalesAfterThePass sales;
  EXPECT_FALSE(Close(t, fs, console, salesAfterThePass ? &sales : nullptr));
  EXPECT_EQ(MovementDate(t), kNextDay);
  r.after = Masters(t);
  r.printout = t.printer.bytes;
  // The key that asks for the compaction is the second.
  r.firstChange = console.keysAt.at(1) + 1;
  r.lastOperation = fs.Operations();
  r.firstSale = sales.firstAt;
  return r;
}

// A closing made after the restore, with the `made` sales the restore kept:
// the files and the printout an uninterrupted one makes of those files.
void ExpectClosedAgainAlike(test::TestRun& t, const std::string& what, int made) {
  static std::map<int, Reference> closedAgain;
  if (!closedAgain.contains(made)) closedAgain[made] = MakeReference(made, false);
  const Reference& reference = closedAgain[made];
  t.printer.bytes.clear();
  FaultyFileSystem none(t.hostFiles, {t.dataDir});
  CountingConsole console(none);
  Close(t, none, console);
  EXPECT_EQ(MovementDate(t), kNextDay) << what << ": closed again";
  EXPECT_EQ(Masters(t), reference.after) << what << ": closed again";
  EXPECT_EQ(t.printer.bytes, reference.printout) << what << ": the printout of the closing again";
}

}  // namespace

const Reference& Uninterrupted(bool salesAfterThePass) {
  static const Reference without = MakeReference(0, false);
  static const Reference with = MakeReference(0, true);
  return salesAfterThePass ? with : without;
}

Outcomes outcomes;

void ExpectNothingLost(test::TestRun& t, const std::string& what, bool handedOff,
                       const SalesAfterThePass* sales) {
  const Reference& reference = Uninterrupted(sales != nullptr);
  const int made = sales != nullptr ? sales->made : 0;
  const std::multiset<Bytes> pending = PendingQuotes(t);
  EXPECT_TRUE(std::includes(pending.begin(), pending.end(), reference.pending.begin(),
                            reference.pending.end()))
      << what << ": a pending quote is lost";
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
  if (!t.FileExists("FMENCMOV.ANT")) {
    // Nothing marks a maintenance under way: then nothing may have changed.
    EXPECT_EQ(DataFiles(t), reference.before) << what << ": changed with no mark";
    ++outcomes.unchanged;
    return;
  }
  EXPECT_TRUE(NextStartIsRefused(t)) << what;
  std::string said;
  EXPECT_EQ(Restore(t, t.files, &said), 0) << what << ": the restore refused: " << said;
  EXPECT_EQ(DataFiles(t), WithSales(reference.before, made)) << what << ": not restored";
  ExpectClosedAgainAlike(t, what, made);
  ++outcomes.restored;
}

}  // namespace fm::crash
