#include "closing_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "closing/closing_sequence.h"
#include "platform/fake/fake_services.h"
#include "platform/posix/archive_io.h"
#include "platform/posix/data_file_listing.h"
#include "platform/posix/journal_file.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/zip_archive.h"
#include "platform/record_cache.h"
#include "platform/request_pool.h"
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

// When, and on a share what the closing itself had sent by then (the
// archive's requests, on its own thread beside the steps, are counted apart).
struct Moment {
  Clock::time_point at{};
  double requests = 0, bytes = 0;
};

Moment Now(const ShareLatency* share) {
  Moment m;
  m.at = Clock::now();
  if (share != nullptr) {
    m.requests = static_cast<double>(share->Traffic().RequestsSent());
    m.bytes = static_cast<double>(share->Traffic().BytesSent());
  }
  return m;
}

// Each line timed as it is written; the agreements' merge marked in the
// system-call log.
class TimedJournal : public Journal {
 public:
  TimedJournal(Journal& real, const ShareLatency* share) : real_(real), share_(share) {}
  void Record(const std::string& event) override {
    if (event.rfind("agreements: ", 0) == 0) Mark("agreements-end");
    lines.emplace_back(event, Now(share_));
    real_.Record(event);
    if (event.rfind("walk-in entries: ", 0) == 0) Mark("agreements");
  }
  // When the first line beginning with `prefix` was written.
  std::optional<Moment> When(const std::string& prefix) const {
    for (const auto& [line, at] : lines)
      if (line.rfind(prefix, 0) == 0) return at;
    return std::nullopt;
  }
  std::vector<std::pair<std::string, Moment>> lines;

 private:
  Journal& real_;
  const ShareLatency* share_;
};

// The wait for the safety archive timed, and on a share the requests of the
// closing's other use of it (reading its directory), counted as the
// archive's; its kept copy's are counted at its steps.
class TimedArchive : public Archive {
 public:
  TimedArchive(Archive& real, const ShareLatency* share, ShareTraffic* traffic,
               std::function<void()> finished)
      : real_(real), share_(share), traffic_(traffic), finished_(std::move(finished)) {}
  void Begin(const std::string& name, const std::vector<std::string>& besides) override {
    real_.Begin(name, besides);
  }
  std::vector<Member> Finish() override {
    waitFrom = Now(share_);
    auto members = real_.Finish();
    waitTo = Now(share_);
    finished_();
    return members;
  }
  bool Failed() const override { return real_.Failed(); }
  void Abandon() override { real_.Abandon(); }
  KeptCopy KeepCopy(const std::string& name, const std::string& folder, const std::string& copyName,
                    int keep, std::uint64_t reserve) override {
    return real_.KeepCopy(name, folder, copyName, keep, reserve);
  }
  std::unique_ptr<ArchiveReader> Open(const std::string& name) override {
    auto reader = real_.Open(name);
    // Open, the end record, the directory (about 60 bytes a member), close.
    if (traffic_ != nullptr) {
      traffic_->Requests(3);
      traffic_->Request(60 * reader->Members().size());
    }
    return reader;
  }
  std::unique_ptr<ArchiveReader> OpenHostPath(const fs::path& path) override {
    return real_.OpenHostPath(path);
  }
  Moment waitFrom, waitTo;

 private:
  Archive& real_;
  const ShareLatency* share_;
  ShareTraffic* traffic_;
  std::function<void()> finished_;
};

// On a share the archive's reads and writes cross the link too: the data
// files listed (about 100 bytes a name, in replies of 64 KiB) and the
// temporary file made; each piece of a data file opened, read and closed by
// the thread that reads it (several at once); the archive written, flushed,
// read back and renamed; and its kept copy made.
struct ArchiveOnShare {
  std::function<void(posix::ArchiveStep, std::size_t)> beforeStep;
  std::function<void(std::size_t, std::uint64_t)> beforeRead;
};

ArchiveOnShare ArchiveTrafficOnShare(const fs::path& data, ShareTraffic& traffic,
                                     const posix::ArchiveWriteStats& stats) {
  posix::archive_io::Fd dir(::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::size_t names = posix::ListDataFiles(dir.get(), data.string(), "FMENCMOV.BKP").size();
  auto request = [&traffic](std::uint64_t bytes) { traffic.Request(bytes); };
  auto inRequests = [request](std::uint64_t bytes, std::uint64_t each) {
    for (std::uint64_t sent = 0; sent < bytes || sent == 0; sent += each)
      request(std::min(each, bytes - sent));
  };
  ArchiveOnShare share;
  share.beforeStep = [names, &stats, request, inRequests](posix::ArchiveStep step,
                                                          std::size_t member) {
    constexpr std::uint64_t kRequest = 1 << 20;
    switch (step) {
      case posix::ArchiveStep::Member:
        if (member != 1) break;
        inRequests(names * 100, 64 * 1024);
        request(0), request(0);  // the temporary file looked for, and made
        break;
      case posix::ArchiveStep::Written:
        inRequests(stats.archiveBytes, kRequest);
        request(0);
        break;
      case posix::ArchiveStep::Rename:
        inRequests(stats.archiveBytes, kRequest);
        request(0);
        break;
      case posix::ArchiveStep::SyncDirectory:
        request(0);
        break;
      case posix::ArchiveStep::CopyBegin:
        // The folder made, the archive opened and the copy created; the
        // copy is the server's own (SMB2 server-side copy, which the cifs
        // client makes of copy_file_range): the source's resume key asked
        // for, then one request a 16 MiB of chunks, no data across the link.
        request(0), request(0), request(0), request(0);
        for (std::uint64_t copied = 0; copied < stats.archiveBytes; copied += 16 * kRequest)
          request(0);
        break;
      case posix::ArchiveStep::CopyRename:
        request(0), request(0);  // flushed, renamed
        break;
      case posix::ArchiveStep::CopySyncFolder:
        request(0), request(0);  // the folder listed and flushed
        break;
    }
  };
  share.beforeRead = [request](std::size_t, std::uint64_t bytes) {
    request(0);
    request(bytes);
    request(0);
  };
  return share;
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
  FakeServices fakes;
  FakeConsole& console = fakes.console;
  CountingPrinter printer;
  posix::PosixFileSystem posixFiles(o.data, o.data / "raiz");
  std::optional<ShareLink> link;
  std::optional<ShareLatency> share;
  std::optional<ShareTraffic> archiveTraffic;  // the archive's own, on the same link
  if (o.share)
    link.emplace(o.shareTimes), share.emplace(posixFiles, *link), archiveTraffic.emplace(*link);
  const ShareLatency* closingTraffic = share ? &*share : nullptr;
  RecordCache cache(share ? static_cast<FileSystem&>(*share) : posixFiles);
  CountingFileSystem files(cache, tally);
  posix::ArchiveWriteStats stats;
  posix::ArchiveWriteOptions archiveOptions;
  archiveOptions.stats = &stats;
  if (link) {
    ArchiveOnShare onShare = ArchiveTrafficOnShare(o.data, *archiveTraffic, stats);
    archiveOptions.hooks.beforeStep = std::move(onShare.beforeStep);
    archiveOptions.beforeRead = std::move(onShare.beforeRead);
  }
  posix::ZipArchive zip(o.data, archiveOptions);
  TimedArchive archive(zip, closingTraffic, archiveTraffic ? &*archiveTraffic : nullptr, [&] {
    tally.StartWindow();
    Mark("window");
  });
  posix::JournalFile journalFile(o.data / "RELAT");
  TimedJournal journal(journalFile, closingTraffic);
  Platform platform = fakes.Over(files, archive).With(printer, journal);
  Run run(platform);
  run.shared = SharedInts{0, 1, 0};
  run.requests.Resize(o.requests > 0 ? o.requests : DefaultRequestsInFlight(o.share));
  ScriptAnswers(console);

  AttachedTool tool;
  if (!o.trace.empty()) tool.Start(AttachedTool::Kind::Strace, o.trace);
  if (!o.perf.empty()) tool.Start(AttachedTool::Kind::Perf, o.perf);
  const Moment start = Now(closingTraffic);
  RunAndHandOff(run);
  const Moment end = Now(closingTraffic);
  Mark("end");
  tool.Stop();

  auto when = [&](const std::string& prefix) {
    auto at = journal.When(prefix);
    if (!at) Die("the closing's journal has no line \"" + prefix + "\"");
    return *at;
  };
  if (fakes.launcher.started.size() != 1 || fakes.launcher.started[0].program != "ZEDAZO" ||
      console.KeysLeft() != 0 || archive.waitTo.at == Clock::time_point{})
    Die("the closing did not run to its end (" + std::to_string(console.KeysLeft()) +
        " keys left)");
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::map<std::string, double> f;
  // Each stretch's seconds and, on a share, the requests the closing sent
  // in it and the MB they carried (the archive's apart).
  auto stretch = [&](const std::string& name, const Moment& from, const Moment& to) {
    f[name] = Between(from.at, to.at);
    if (!link) return;
    f[name + "Requests"] = to.requests - from.requests;
    f[name + "MB"] = (to.bytes - from.bytes) / 1e6;
  };
  stretch("startUp", start, when("step 19: "));
  stretch("printout", when("step 19: "), archive.waitFrom);
  stretch("archiveWait", archive.waitFrom, archive.waitTo);
  stretch("mark", archive.waitTo, when("step 26: "));
  stretch("monthly", when("step 26: "), when("step 27: "));
  stretch("walkIn", when("step 27: "), when("walk-in entries: "));
  stretch("agreements", when("walk-in entries: "), when("agreements: "));
  stretch("rollForward", when("step 28: "), end);
  f["deletions"] = tally.deleting + tally.deletionsSynced;
  f["whole"] = Between(start.at, end.at);
  f["window"] = Between(archive.waitTo.at, end.at);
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
    f["archiveRequests"] = static_cast<double>(archiveTraffic->RequestsSent());
    f["archiveMB"] = static_cast<double>(archiveTraffic->BytesSent()) / 1e6;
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
