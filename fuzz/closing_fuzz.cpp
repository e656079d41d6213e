// A whole closing, steps 1 to 28, on the fake console, over a pharmacy whose
// data files and front-end files come from the input (data_set.h), with the
// operator's keys, a printer that may fail and a disk that may fill up. The
// files are held in memory beneath the record cache, and the safety archive
// is written there too (memory_archive.h): everything above the bottom layer
// is the program's own, from the guards, the archive and the reports to the
// maintenance and the roll-forward.
//
// Another PC may record a sale meanwhile. A closing may end on the fatal
// screen, or when the keys run out at a question; it must never crash, hang
// or break a promise:
//  - it ends with one hand-off, unless the keys ran out;
//  - it never waits for a lock it holds itself (no other PC is there);
//  - nothing outside the data directory and FRENTE changes;
//  - a rebuilt file holds whole records;
//  - until the maintenance mark is written, no data file changes (files
//    that an open creates are empty; the archive and its copies aside);
//  - a closing that completes leaves the next date in FMPARAM.ARQ, no
//    previous version or cash drawer file, in each entry file exactly the
//    open entries of its previous version and the day's, and no movement
//    file but the new day's, which holds only the sale it had not read (a
//    sale made once the printout is out is always there, never deleted
//    unread, unless it went to a file whose pass is the maintenance's
//    merge: a sale made before the maintenance is among what it merges).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "closing/backup.h"
#include "closing/closing_sequence.h"
#include "data_set.h"
#include "files/maintenance_mark.h"
#include "files/param_file.h"
#include "files/param_record.h"
#include "platform/fake/memory_platform.h"
#include "platform/posix/data_file_listing.h"
#include "promises.h"
#include "run.h"
#include "support/restore_survey.h"

namespace {

using namespace fm;

using support::SameName;

// The roll-forward deletes it; the suite's cash drawer program makes it.
constexpr const char* kCashDrawerFileName = "FMCAIXA.ARQ";

// Another PC's sale, appended to a movement file through the file server by
// a PC whose writes no lock stops (a client's batch oplock): at a chosen
// write of the printout, or once the printout is out, when every movement
// file has been read and is held by the closing.
class Sale {
 public:
  Sale(MemoryFileSystem& disk, const fuzz::Options& o)
      : disk_(disk), file_(fuzz::kSaleFiles[o.saleFile]), at_(o.saleAt) {
    record_.assign(static_cast<std::size_t>(file_.recordLength), o.saleByte);
  }
  // The sale once the printout is out, rather than at a write of it.
  bool AtTheEnd() const { return at_ == 0xFFFF; }
  void AfterWrite(int write) {
    if (write == at_) Make();
  }
  void AfterPrintout() {
    if (AtTheEnd()) Make();
  }
  bool Made() const { return made_; }
  // Called once the sale is in its file.
  std::function<void()> onMade;
  const char* File() const { return file_.name; }
  const std::vector<std::uint8_t>& Record() const { return record_; }

 private:
  void Make() {
    if (made_) return;
    // The file as the suite names it, in whatever letter case it is there.
    const std::filesystem::path path = disk_.HostPath(file_.name);
    std::vector<std::uint8_t> bytes = disk_.HostFile(path).value_or(std::vector<std::uint8_t>{});
    bytes.resize(bytes.size() - bytes.size() % record_.size());
    bytes.insert(bytes.end(), record_.begin(), record_.end());
    disk_.PutHostFile(path, bytes);
    made_ = true;
    if (onMade) onMade();
  }

  MemoryFileSystem& disk_;
  fuzz::SaleFile file_;
  int at_;
  std::vector<std::uint8_t> record_;
  bool made_ = false;
};

// The printer of the run, telling the sale of each write and of the end of
// the printout.
class WatchedPrinter : public Printer {
 public:
  WatchedPrinter(FakePrinter& real, Sale& sale) : real_(real), sale_(sale) {
    real_.onWrite = [this](int write) { sale_.AfterWrite(write); };
  }
  void BeginJob(const std::string& name) override { real_.BeginJob(name); }
  void Write(std::string_view bytes) override { real_.Write(bytes); }
  void EndOfJob() override {
    real_.EndOfJob();
    sale_.AfterPrintout();
  }

 private:
  FakePrinter& real_;
  Sale& sale_;
};

bool MarkWritten(const MemoryFileSystem& disk) {
  for (const auto& [from, to] : disk.Renames())
    if (IsMaintenanceMark(to)) return true;
  return false;
}

// The files the archive and the mark are written under, which change before
// the mark is in place.
bool ArchivesOrMarks(const std::string& name) {
  return SameName(name, kSafetyArchiveName) ||
         SameName(name, posix::TemporaryNameFor(kSafetyArchiveName)) ||
         SameName(name, kMarkBeingWritten);
}

// Until the mark is written: every data file there before is as it was,
// and every new one is empty, but the archive's and the mark's own.
void NoDataFileChanged(const MemoryFileSystem& disk,
                       const std::map<std::filesystem::path, std::vector<std::uint8_t>>& before,
                       const Sale& sale) {
  const auto now = disk.HostFiles({disk.DataDir() / kArchivesFolder});
  for (const auto& [path, bytes] : before) {
    if (path.parent_path() != disk.DataDir()) continue;
    const std::string name = path.filename().string();
    if (ArchivesOrMarks(name) || (sale.Made() && name == sale.File())) continue;
    auto it = now.find(path);
    fuzz::Promise(it != now.end() && it->second == bytes,
                  name + " changed before the maintenance mark was written");
  }
  for (const auto& [path, bytes] : now) {
    if (path.parent_path() != disk.DataDir() || before.contains(path)) continue;
    const std::string name = path.filename().string();
    if (ArchivesOrMarks(name) || (sale.Made() && name == sale.File())) continue;
    fuzz::Promise(bytes.empty(), name + " was made before the maintenance mark was written");
  }
}

// `ambiguous`: two data files had one DOS name before the run; `merges`
// what the maintenance merges, when known (not for a sale made within it).
void CompletedClosing(MemoryFileSystem& disk, const Run& run,
                      const std::optional<std::vector<fuzz::ExpectedMerge>>& merges, bool ambiguous,
                      const Sale& sale) {
  // Files by their DOS name: which of two spellings the closing took, a
  // promise cannot tell.
  if (ambiguous) return;
  // A sale the closing had not read opens the new day: it is all the new
  // day's file holds, and a sale made once every file was read is there.
  for (const std::string& name : disk.Find("*.AMV"))
    fuzz::Promise(
        sale.Made() && SameName(name, sale.File()) && disk.ReadWhole(name) == sale.Record(),
        name + " is left after the closing with what it held before");
  const bool merged =
      !merges || std::any_of(merges->begin(), merges->end(), [&](const fuzz::ExpectedMerge& merge) {
        return SameName(merge.movements, sale.File());
      });
  if (sale.Made() && sale.AtTheEnd() && !merged)
    fuzz::Promise(
        disk.Exists(sale.File()) && disk.ReadWhole(sale.File()) == sale.Record(),
        std::string("a sale recorded in ") + sale.File() + " after its pass was deleted unread");
  fuzz::Promise(disk.Find("*.ANT").empty(), "a previous version is left after the closing");
  fuzz::Promise(!disk.Exists(kCashDrawerFileName), "the cash drawer file is left");
  const std::vector<std::uint8_t> params = disk.ReadWhole(kParamFileName);
  fuzz::Promise(
      params.size() >= ParamRecord::kLength &&
          ParamRecord::Decode(std::span(params).first(ParamRecord::kLength)).MovementDate ==
              run.dates.NextDate,
      "FMPARAM.ARQ does not hold the next date");
  if (merges) fuzz::MergesKeptEveryOpenEntry(disk, *merges);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::DataSet set = fuzz::DataSet::Decode({data, size});
  MemoryPlatform m;
  m.console.keepSnapshots = false;
  set.PutInto(m.disk);
  const fuzz::TreeState outside = fuzz::TreeState::Outside(m.disk);
  const auto dataBefore = m.disk.HostFiles({m.disk.DataDir() / kArchivesFolder});
  std::optional<std::vector<fuzz::ExpectedMerge>> merges = fuzz::ExpectedMerges(m.disk);
  const bool markBefore = m.disk.Exists(kMaintenanceMarkName);
  const bool ambiguous = fuzz::NamesDifferOnlyInCase(m.disk);

  fuzz::PlayKeys(m.console, set.keys);
  const fuzz::Options& o = set.options;
  if (o.printerFailAt > 0) m.printer.FailWrite(o.printerFailAt, o.printerError, o.printerFailTimes);
  Sale sale(m.disk, o);
  // A sale of a walk-in customer or an agreement changes what is merged:
  // before the maintenance, it is one of the day's movements; within it,
  // whether its merge read it depends on the moment.
  sale.onMade = [&] {
    if (MarkWritten(m.disk))
      merges.reset();
    else
      merges = fuzz::ExpectedMerges(m.disk);
  };
  WatchedPrinter printer(m.printer, sale);
  Platform withSales = m.platform.With(printer);
  // No other PC holds anything here: a wait for a lock is a wait on itself.
  m.console.onPause = [](int pauses) {
    if (pauses > 30) fuzz::Broken("the closing waits for a lock it holds itself");
  };
  Run run(withSales);
  run.shared = SharedInts{static_cast<std::int16_t>(o.restarted ? -5 : 0), 1, 0};
  bool outOfKeys = false;
  try {
    RunAndHandOff(run);
  } catch (const OutOfKeys&) {
    outOfKeys = true;
  }

  fuzz::NothingChangedOutside(m.disk, outside);
  if (!ambiguous) fuzz::RebuiltFilesHoldWholeRecords(m.disk);
  if (!outOfKeys) fuzz::Promise(m.launcher.started.size() == 1, "the closing ends by one hand-off");
  if (!markBefore && !MarkWritten(m.disk)) NoDataFileChanged(m.disk, dataBefore, sale);
  bool completed = false;
  for (const std::string& event : m.journal.events) completed |= event.rfind("closed ", 0) == 0;
  if (completed) CompletedClosing(m.disk, run, merges, ambiguous, sale);
  return 0;
}
