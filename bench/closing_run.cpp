#include "closing_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "closing/closing_sequence.h"
#include "platform/fake/fake_console.h"
#include "platform/fake/fake_launcher.h"
#include "platform/posix/archive_io.h"
#include "platform/posix/data_file_listing.h"
#include "platform/posix/journal_file.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/zip_archive.h"
#include "platform/record_cache.h"
#include "run.h"
#include "syscall_trace.h"

namespace fm::bench {

namespace {

// The printout is counted and dropped: a large shop's document list held in
// memory would be counted as the closing's own.
struct CountingPrinter : Printer {
  void Write(std::string_view bytes) override { count += bytes.size(); }
  std::size_t count = 0;
};

// Each line timed as it is written; the agreements' merge marked in the
// system-call log.
class TimedJournal : public Journal {
 public:
  explicit TimedJournal(Journal& real) : real_(real) {}
  void Record(const std::string& event) override {
    if (event.rfind("agreements: ", 0) == 0) Mark("agreements-end");
    lines.emplace_back(event, Clock::now());
    real_.Record(event);
    if (event.rfind("walk-in entries: ", 0) == 0) Mark("agreements");
  }
  // When the first line beginning with `prefix` was written.
  std::optional<Clock::time_point> When(const std::string& prefix) const {
    for (const auto& [line, at] : lines)
      if (line.rfind(prefix, 0) == 0) return at;
    return std::nullopt;
  }
  std::vector<std::pair<std::string, Clock::time_point>> lines;

 private:
  Journal& real_;
};

// The wait for the safety archive timed, and on a share the requests of the
// closing's other uses of it (reading its directory, keeping its copy).
class TimedArchive : public Archive {
 public:
  TimedArchive(Archive& real, ShareLink* link, std::function<void()> finished)
      : real_(real), link_(link), finished_(std::move(finished)) {}
  void Begin(const std::string& name) override {
    begun = Clock::now();
    real_.Begin(name);
  }
  std::vector<Member> Finish() override {
    waitFrom = Clock::now();
    auto members = real_.Finish();
    waitTo = Clock::now();
    finished_();
    return members;
  }
  void Abandon() override { real_.Abandon(); }
  std::string KeepCopy(const std::string& name, const std::string& folder,
                       const std::string& copyName, int keep) override {
    if (link_ != nullptr) link_->Requests(4);  // make the folder, link, list, flush
    return real_.KeepCopy(name, folder, copyName, keep);
  }
  std::unique_ptr<ArchiveReader> Open(const std::string& name) override {
    auto reader = real_.Open(name);
    // Open, the end record, the directory (about 60 bytes a member), close.
    if (link_ != nullptr) {
      link_->Requests(3);
      link_->Request(60 * reader->Members().size());
    }
    return reader;
  }
  std::unique_ptr<ArchiveReader> OpenHostPath(const fs::path& path) override {
    return real_.OpenHostPath(path);
  }
  Clock::time_point begun{}, waitFrom{}, waitTo{};

 private:
  Archive& real_;
  ShareLink* link_;
  std::function<void()> finished_;
};

// On a share the archive's reads and writes cross the link too: each data
// file opened, read in requests of 1 MiB and closed as the writer reaches
// it; the archive written, flushed, read back and renamed.
std::function<void(posix::ArchiveStep, std::size_t)> ArchiveOnShare(
    const fs::path& data, ShareLink& link, const posix::ArchiveWriteStats& stats) {
  posix::archive_io::Fd dir(::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  auto files = std::make_shared<std::vector<posix::DataFile>>(
      posix::ListDataFiles(dir.get(), data.string(), "FMENCMOV.BKP"));
  auto inRequests = [&link](std::uint64_t bytes) {
    constexpr std::uint64_t kRequest = 1 << 20;
    for (std::uint64_t sent = 0; sent < bytes; sent += kRequest)
      link.Request(std::min(kRequest, bytes - sent));
  };
  return [files, &link, &stats, inRequests](posix::ArchiveStep step, std::size_t member) {
    switch (step) {
      case posix::ArchiveStep::Member:
        if (member == 1) link.Requests(3);  // the listing, the temporary file made
        link.Requests(2);
        if (member <= files->size()) inRequests((*files)[member - 1].size);
        break;
      case posix::ArchiveStep::Written:
        inRequests(stats.archiveBytes);
        link.Request();
        break;
      case posix::ArchiveStep::Rename:
        inRequests(stats.archiveBytes);
        link.Request();
        break;
      case posix::ArchiveStep::SyncDirectory:
        link.Request();
        break;
    }
  };
}

// The answers to a month-end closing of the demo pharmacy: the network
// warning, the gathering of the pending quotes and its confirmation, no
// backup, the next date 01/04/26 with its confirmation and the month-change
// warning, a count sheet of ten products without the sold-out ones, the
// printer ready, and once the printout is over, the paper good.
void ScriptAnswers(FakeConsole& console) {
  console.Type("SSSN").Type("010426SS").Type("10").Key(FakeConsole::kEnter).Type("N");
  console.Key(FakeConsole::kEnter).Wait(1).Type("S");
}

}  // namespace

void RunClosing(const ClosingOptions& o) {
  if (chdir(o.data.c_str()) != 0) Die("cannot enter " + o.data.string());
  Tally tally;
  FakeConsole console;
  CountingPrinter printer;
  posix::PosixFileSystem posixFiles(o.data, o.data / "raiz");
  std::optional<ShareLink> link;
  std::optional<ShareLatency> share;
  if (o.share) link.emplace(o.shareTimes), share.emplace(posixFiles, *link);
  RecordCache cache(share ? static_cast<FileSystem&>(*share) : posixFiles);
  CountingFileSystem files(cache, tally);
  posix::ArchiveWriteStats stats;
  posix::ArchiveWriteOptions archiveOptions;
  archiveOptions.stats = &stats;
  if (link) archiveOptions.beforeStep = ArchiveOnShare(o.data, *link, stats);
  posix::ZipArchive zip(o.data, archiveOptions);
  TimedArchive archive(zip, link ? &*link : nullptr, [&] {
    tally.StartWindow();
    Mark("window");
  });
  posix::JournalFile journalFile(o.data / "RELAT");
  TimedJournal journal(journalFile);
  FakeShell shell;
  FakeLauncher launcher;
  ScriptedRandom random;
  Platform platform{console, printer, files, archive, shell, launcher, random, journal};
  Run run(platform);
  run.shared = SharedInts{0, 1, 0};
  ScriptAnswers(console);

  AttachedTool tool;
  if (!o.trace.empty()) tool.Start(AttachedTool::Kind::Strace, o.trace);
  if (!o.perf.empty()) tool.Start(AttachedTool::Kind::Perf, o.perf);
  const auto start = Clock::now();
  RunAndHandOff(run);
  const auto end = Clock::now();
  Mark("end");
  tool.Stop();

  auto when = [&](const std::string& prefix) {
    auto at = journal.When(prefix);
    if (!at) Die("the closing's journal has no line \"" + prefix + "\"");
    return *at;
  };
  if (launcher.started.size() != 1 || launcher.started[0].program != "ZEDAZO" ||
      console.KeysLeft() != 0 || archive.waitTo == Clock::time_point{})
    Die("the closing did not run to its end (" + std::to_string(console.KeysLeft()) +
        " keys left)");
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::map<std::string, double> f;
  f["startUp"] = Between(start, when("step 19: "));
  f["printout"] = Between(when("step 19: "), archive.waitFrom);
  f["archiveWait"] = Between(archive.waitFrom, archive.waitTo);
  f["mark"] = Between(archive.waitTo, when("step 26: "));
  f["monthly"] = Between(when("step 26: "), when("step 27: "));
  f["walkIn"] = Between(when("step 27: "), when("walk-in entries: "));
  f["agreements"] = Between(when("walk-in entries: "), when("agreements: "));
  f["rollForward"] = Between(when("step 28: "), end);
  f["deletions"] = tally.deleting + tally.deletionsSynced;
  f["whole"] = Between(start, end);
  f["window"] = Between(archive.waitTo, end);
  f["archiveList"] = stats.list;
  f["archiveWrite"] = stats.write;
  f["archiveCheck"] = stats.inflateCheck;
  f["archiveSync"] = stats.sync;
  f["archiveReadBack"] = stats.readBack;
  f["archiveReplace"] = stats.replace;
  f["archiveWall"] = stats.list + stats.write + stats.sync + stats.readBack + stats.replace;
  f["archiveData"] = static_cast<double>(stats.dataBytes);
  f["archiveBytes"] = static_cast<double>(stats.archiveBytes);
  f["archiveThreads"] = stats.threads;
  f["recordsRead"] = static_cast<double>(tally.recordsRead);
  f["recordsWritten"] = static_cast<double>(tally.recordsWritten);
  f["windowRecords"] =
      static_cast<double>(tally.recordsRead + tally.recordsWritten - tally.recordsAtWindow);
  for (const auto& [line, at] : journal.lines)
    if (line.rfind("agreements: ", 0) == 0) f["agreementsMerged"] = std::atof(line.c_str() + 12);
  f["printed"] = static_cast<double>(printer.count);
  f["peakKiB"] = static_cast<double>(usage.ru_maxrss);
  f["renames"] = tally.renames;
  f["windowRenames"] = tally.windowRenames;
  if (link) {
    f["shareRequests"] = static_cast<double>(link->RequestsSent());
    f["shareBytes"] = static_cast<double>(link->BytesSent());
  }

  std::ofstream out(o.out);
  out.precision(9);
  for (const auto& [name, value] : f) out << "figure " << name << " " << value << "\n";
  for (const TalliedFile& file : tally.files) {
    if (file.read) out << "read " << file.origin << "\n";
    if (file.readInWindow) out << "windowRead " << file.origin << "\n";
    if (file.written >= 0) out << "written " << file.written << "\n";
    if (file.writtenInWindow) out << "windowWritten " << file.written << "\n";
  }
  for (const Deletion& d : tally.deletions)
    out << "deleted " << d.origin << " " << d.written << "\n";
  if (!out) Die("cannot write " + o.out.string());
}

ClosingResult ReadClosingResult(const fs::path& in) {
  ClosingResult r;
  std::ifstream f(in);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "figure") {
      std::string name;
      double value = 0;
      words >> name >> value;
      r.figures[name] = value;
    } else if (key == "read" || key == "windowRead") {
      std::string name;
      words >> name;
      (key == "read" ? r.read : r.windowRead).push_back(name);
    } else if (key == "written" || key == "windowWritten") {
      long long bytes = 0;
      words >> bytes;
      (key == "written" ? r.written : r.windowWritten).push_back(bytes);
    } else if (key == "deleted") {
      Deletion d;
      words >> d.origin >> d.written;
      r.deletions.push_back(d);
    }
  }
  if (r.figures.empty()) Die("no figures in " + in.string());
  return r;
}

}  // namespace fm::bench
