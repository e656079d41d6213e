// fmbench_closing [--size small|middle|large]... [--strace] [--dir DIR]
//
// For each size class of demo pharmacy: makes its files (in a child process,
// so that the generator's memory is not the closing's), runs a whole
// month-end closing on them in a fresh child with the operator's answers
// scripted, the printout counted and dropped, and the hand-off recorded; then,
// in the same run, the baseline: reading once every file that the closing
// read and writing once every file that it wrote, with 1 MiB reads and
// writes, and one syncfs. It prints each phase's time, the closing against
// the baseline, the records handled, the peak memory of the closing's
// process and, with --strace, the system calls per record handled from the
// printout's confirmation to the hand-off, counted by strace attached to the
// closing's process for exactly that stretch (in a second run of the
// closing, so that tracing does not slow the timed one).
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "closing/closing_sequence.h"
#include "demo.h"
#include "platform/fake/fake_console.h"
#include "platform/fake/fake_launcher.h"
#include "platform/posix/journal_file.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/zip_archive.h"
#include "platform/record_cache.h"
#include "run.h"

namespace {

using namespace fm;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Since(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "fmbench_closing: %s\n", what.c_str());
  std::exit(1);
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// What the closing did to the files: which it read and which it wrote (by
// the name each had before the closing renamed it), how far it wrote, and
// how many records it read and wrote, in all and since the printout was
// confirmed. Counting costs no system call.
struct Tally {
  bool window = false;
  long long recordsRead = 0, recordsWritten = 0;
  long long windowRead = 0, windowWritten = 0;
  std::map<std::string, std::string> origin;  // current name -> name before the closing
  std::set<std::string> read;                 // by name before the closing
  std::map<std::string, long long> written;   // by current name: bytes written up to

  std::string Origin(const std::string& name) const {
    auto it = origin.find(Upper(name));
    return it == origin.end() ? Upper(name) : it->second;
  }
  void Read() {
    ++recordsRead;
    if (window) ++windowRead;
  }
  void Wrote() {
    ++recordsWritten;
    if (window) ++windowWritten;
  }
};

class CountingRecordFile : public RecordFile {
 public:
  CountingRecordFile(std::unique_ptr<RecordFile> real, std::string name, Tally& tally)
      : real_(std::move(real)), name_(Upper(std::move(name))), tally_(tally) {}
  int RecordLength() const override { return real_->RecordLength(); }
  std::int64_t ByteLength() override { return real_->ByteLength(); }
  void Read(std::int64_t n, std::span<std::uint8_t> record) override {
    real_->Read(n, record);
    tally_.Read();
    tally_.read.insert(tally_.Origin(name_));
  }
  void Write(std::int64_t n, std::span<const std::uint8_t> record) override {
    real_->Write(n, record);
    tally_.Wrote();
    long long& end = tally_.written[name_];
    end = std::max<long long>(end, n * RecordLength());
  }
  std::size_t ReadAt(std::int64_t at, std::span<std::uint8_t> bytes) override {
    return real_->ReadAt(at, bytes);
  }
  std::size_t WriteAt(std::int64_t at, std::span<const std::uint8_t> bytes) override {
    return real_->WriteAt(at, bytes);
  }
  void LockRecord(std::int64_t n) override { real_->LockRecord(n); }
  void UnlockRecord(std::int64_t n) override { real_->UnlockRecord(n); }
  void LockWhole() override { real_->LockWhole(); }
  void UnlockWhole() override { real_->UnlockWhole(); }
  void Sync() override { real_->Sync(); }
  void Close() override { real_->Close(); }

 private:
  std::unique_ptr<RecordFile> real_;
  std::string name_;
  Tally& tally_;
};

class CountingFileSystem : public FileSystem {
 public:
  CountingFileSystem(FileSystem& real, Tally& tally) : real_(real), tally_(tally) {}
  std::unique_ptr<RecordFile> Open(const std::string& name, int recordLength, ShareMode mode,
                                   bool keepAcrossExec) override {
    return std::make_unique<CountingRecordFile>(
        real_.Open(name, recordLength, mode, keepAcrossExec), name, tally_);
  }
  bool Exists(const std::string& name) override { return real_.Exists(name); }
  std::int64_t Length(const std::string& name) override { return real_.Length(name); }
  void Replace(const std::string& from, const std::string& to) override {
    real_.Replace(from, to);
  }
  void Rename(const std::string& from, const std::string& to) override {
    real_.Rename(from, to);
    tally_.origin[Upper(to)] = tally_.Origin(from);
    tally_.origin.erase(Upper(from));
    auto it = tally_.written.find(Upper(from));
    if (it != tally_.written.end()) {
      tally_.written[Upper(to)] = it->second;
      tally_.written.erase(it);
    }
  }
  void Delete(const std::string& name) override { real_.Delete(name); }
  std::vector<std::string> Find(const std::string& pattern) override { return real_.Find(pattern); }
  void Empty(const std::string& name) override { real_.Empty(name); }
  void WriteWhole(const std::string& name, std::span<const std::uint8_t> bytes) override {
    real_.WriteWhole(name, bytes);
    tally_.Wrote();
    tally_.written[Upper(name)] = static_cast<long long>(bytes.size());
  }
  std::vector<std::uint8_t> ReadWhole(const std::string& name) override {
    auto bytes = real_.ReadWhole(name);
    tally_.Read();
    tally_.read.insert(tally_.Origin(name));
    return bytes;
  }
  void SyncAll() override { real_.SyncAll(); }
  void MakeFolder(const std::string& name) override { real_.MakeFolder(name); }
  fs::path HostPath(const std::string& name) override { return real_.HostPath(name); }

 private:
  FileSystem& real_;
  Tally& tally_;
};

// The printout is counted and dropped: a large shop's document list held in
// memory would be counted as the closing's own.
struct CountingPrinter : Printer {
  void Write(std::string_view bytes) override { count += bytes.size(); }
  std::size_t count = 0;
};

// strace, attached to this process from the printout's confirmation to the
// hand-off; its summary goes to `out`.
class Tracer {
 public:
  void Start(const fs::path& out) {
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const std::string self = std::to_string(getpid());
    pid_ = fork();
    if (pid_ == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("strace", "strace", "-c", "-f", "-o", out.c_str(), "-p", self.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    // Work begins only once the tracer holds this process.
    for (int i = 0; i < 10000 && !Traced(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!Traced()) Die("strace did not attach");
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGINT);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  static bool Traced() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
    return false;
  }
  pid_t pid_ = 0;
};

struct ClosingResult {
  double startUp = 0, reports = 0, monthly = 0, daily = 0, rollForward = 0, whole = 0;
  long long recordsRead = 0, recordsWritten = 0, windowRecords = 0;
  long long peakKiB = 0;
  std::size_t printed = 0;
  std::vector<std::string> read;                           // names before the closing
  std::vector<std::pair<std::string, long long>> written;  // name, bytes
};

// The answers to a month-end closing of the demo pharmacy: the network
// warning, the gathering of the pending quotes and its confirmation, no
// backup, the next date 01/04/26 with its confirmation and the month-change
// warning, a count sheet of ten products without the sold-out ones, the
// printer ready, the paper good.
void ScriptAnswers(FakeConsole& console) {
  console.Type("SSSN").Type("010426SS").Type("10").Key(FakeConsole::kEnter).Type("N");
  console.Key(FakeConsole::kEnter).Type("S");
}

fs::path Find(const fs::path& dir, const std::string& upperName);

// Runs in a child: the closing on `data`, its figures into `out`.
void RunClosingChild(const fs::path& data, const fs::path& out, const fs::path& straceOut) {
  if (chdir(data.c_str()) != 0) Die("cannot enter " + data.string());
  Tally tally;
  FakeConsole console;
  CountingPrinter printer;
  posix::PosixFileSystem posixFiles(data, data / "raiz");
  RecordCache cache(posixFiles);
  CountingFileSystem files(cache, tally);
  posix::ZipArchive archive(data);
  posix::JournalFile journal(data / "RELAT");
  FakeShell shell;
  FakeLauncher launcher;
  ScriptedRandom random;
  Platform platform{console, printer, files, archive, shell, launcher, random, journal};
  Run run(platform);
  run.shared = SharedInts{0, 1, 0};
  ScriptAnswers(console);

  Tracer tracer;
  std::map<int, Clock::time_point> reached;
  run.OnStep = [&](int step) {
    if (step == 26) {
      if (!straceOut.empty()) tracer.Start(straceOut);
      tally.window = true;
    }
    reached[step] = Clock::now();
  };
  const auto start = Clock::now();
  RunAndHandOff(run);
  const auto end = Clock::now();
  tracer.Stop();
  tally.window = false;

  if (launcher.started.size() != 1 || launcher.started[0].program != "ZEDAZO" ||
      console.KeysLeft() != 0 || reached.size() != 4)
    Die("the closing did not run to its end (" + std::to_string(console.KeysLeft()) +
        " keys left, " + std::to_string(reached.size()) + " steps reached)");
  auto span = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  };
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::ofstream o(out);
  o << "startup " << span(start, reached[19]) << "\n"
    << "reports " << span(reached[19], reached[26]) << "\n"
    << "monthly " << span(reached[26], reached[27]) << "\n"
    << "daily " << span(reached[27], reached[28]) << "\n"
    << "rollforward " << span(reached[28], end) << "\n"
    << "whole " << span(start, end) << "\n"
    << "recordsRead " << tally.recordsRead << "\n"
    << "recordsWritten " << tally.recordsWritten << "\n"
    << "windowRecords " << tally.windowRead + tally.windowWritten << "\n"
    << "peakKiB " << usage.ru_maxrss << "\n"
    << "printed " << printer.count << "\n";
  for (const auto& name : tally.read) o << "read " << name << "\n";
  for (const auto& [name, bytes] : tally.written) o << "written " << name << " " << bytes << "\n";
  if (!o) Die("cannot write " + out.string());
}

// The safety archive reads every file of the data directory behind the
// platform's back: those files count as read, the archive as written.
void AddSafetyArchive(const fs::path& pristine, const fs::path& data, ClosingResult& r) {
  const fs::path archive = Find(data, "FMENCMOV.BKP");
  if (archive.empty()) return;
  std::set<std::string> read(r.read.begin(), r.read.end());
  for (const auto& e : fs::directory_iterator(pristine))
    if (e.is_regular_file()) read.insert(Upper(e.path().filename().string()));
  r.read.assign(read.begin(), read.end());
  r.written.emplace_back("FMENCMOV.BKP", static_cast<long long>(fs::file_size(archive)));
}

ClosingResult ReadResult(const fs::path& in) {
  ClosingResult r;
  std::ifstream f(in);
  std::string key;
  while (f >> key) {
    if (key == "startup")
      f >> r.startUp;
    else if (key == "reports")
      f >> r.reports;
    else if (key == "monthly")
      f >> r.monthly;
    else if (key == "daily")
      f >> r.daily;
    else if (key == "rollforward")
      f >> r.rollForward;
    else if (key == "whole")
      f >> r.whole;
    else if (key == "recordsRead")
      f >> r.recordsRead;
    else if (key == "recordsWritten")
      f >> r.recordsWritten;
    else if (key == "windowRecords")
      f >> r.windowRecords;
    else if (key == "peakKiB")
      f >> r.peakKiB;
    else if (key == "printed")
      f >> r.printed;
    else if (key == "read")
      r.read.emplace_back(), f >> r.read.back();
    else if (key == "written")
      r.written.emplace_back(), f >> r.written.back().first >> r.written.back().second;
  }
  return r;
}

template <class F>
void InChild(F&& f) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) Die("fork failed");
  if (pid == 0) {
    f();
    std::fflush(nullptr);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("a child process failed");
}

// The host file of a name written as the suite writes it (any letter case).
fs::path Find(const fs::path& dir, const std::string& upperName) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (Upper(e.path().filename().string()) == upperName) return e.path();
  return {};
}

// Each file the closing read, read whole once from the pristine copy; each it
// wrote, written once to a scratch file of the same size; then one syncfs.
double Baseline(const fs::path& pristine, const ClosingResult& r) {
  std::vector<fs::path> reads;
  for (const auto& name : r.read)
    if (fs::path p = Find(pristine, name); !p.empty()) reads.push_back(p);
  const fs::path scratch = pristine / "scratch";
  fs::create_directories(scratch);
  std::vector<char> buffer(1 << 20, 'x');
  sync();
  const auto start = Clock::now();
  for (const auto& p : reads) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Die("cannot read " + p.string());
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
  }
  int n = 0;
  for (const auto& [name, bytes] : r.written) {
    const fs::path p = scratch / ("W" + std::to_string(++n));
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) Die("cannot write " + p.string());
    for (long long done = 0; done < bytes;) {
      auto part = static_cast<std::size_t>(std::min<long long>(bytes - done, 1 << 20));
      if (::write(fd, buffer.data(), part) != static_cast<ssize_t>(part)) Die("write failed");
      done += static_cast<long long>(part);
    }
    ::close(fd);
  }
  int dir = ::open(scratch.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  syncfs(dir);
  ::close(dir);
  const double seconds = Since(start);
  fs::remove_all(scratch);
  return seconds;
}

struct StraceCount {
  long long calls = 0;
  std::vector<std::pair<std::string, long long>> top;  // the busiest calls
};

// The "total" line of strace -c, and its rows by calls.
StraceCount ReadStrace(const fs::path& in) {
  StraceCount c;
  std::ifstream f(in);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.size() < 5 || !std::isdigit(static_cast<unsigned char>(w[0][0]))) continue;
    if (w.back() == "total") {
      c.calls = std::atoll(w[3].c_str());
    } else {
      c.top.emplace_back(w.back(), std::atoll(w[3].c_str()));
    }
  }
  std::sort(c.top.begin(), c.top.end(), [](auto& a, auto& b) { return a.second > b.second; });
  if (c.top.size() > 6) c.top.resize(6);
  return c;
}

struct ClassResult {
  std::string size;
  double generate = 0, baseline = 0;
  ClosingResult closing;
  bool traced = false;
  StraceCount strace;
};

void CopyTree(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

ClassResult Measure(const std::string& size, const fs::path& work, bool withStrace) {
  ClassResult result;
  result.size = size;
  const fs::path pristine = work / (size + "-pristine");
  const fs::path data = work / (size + "-dados");
  fs::remove_all(pristine);

  auto start = Clock::now();
  InChild([&] {
    demo::DemoOptions options;
    options.dataDir = pristine;
    options.driveRoot = pristine / "raiz";
    options.movementDate = "31/03/26";
    options.counts = *demo::CountsForSize(size);
    demo::WriteDemoPharmacy(options);
  });
  result.generate = Since(start);

  CopyTree(pristine, data);
  sync();
  InChild([&] { RunClosingChild(data, work / "result.txt", {}); });
  result.closing = ReadResult(work / "result.txt");
  AddSafetyArchive(pristine, data, result.closing);
  result.baseline = Baseline(pristine, result.closing);

  if (withStrace) {
    CopyTree(pristine, data);
    sync();
    const fs::path straceOut = work / "strace.txt";
    fs::remove(straceOut);
    InChild([&] { RunClosingChild(data, work / "traced.txt", straceOut); });
    ClosingResult traced = ReadResult(work / "traced.txt");
    result.strace = ReadStrace(straceOut);
    result.traced = true;
    result.closing.windowRecords = traced.windowRecords;
  }
  fs::remove_all(data);
  fs::remove_all(pristine);
  return result;
}

void Print(const std::vector<ClassResult>& results) {
  auto row = [&](const char* label, auto value) {
    std::printf("%-38s", label);
    for (const auto& r : results) std::printf(" %14s", value(r).c_str());
    std::printf("\n");
  };
  auto fixed = [](double v, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return std::string(text);
  };
  row("size class", [](const ClassResult& r) { return r.size; });
  row("generating the files (s)", [&](const ClassResult& r) { return fixed(r.generate, 2); });
  row("start-up to the printout (s)",
      [&](const ClassResult& r) { return fixed(r.closing.startUp, 3); });
  row("reports, steps 19-25 (s)",
      [&](const ClassResult& r) { return fixed(r.closing.reports, 3); });
  row("monthly maintenance, step 26 (s)",
      [&](const ClassResult& r) { return fixed(r.closing.monthly, 3); });
  row("daily maintenance, step 27 (s)",
      [&](const ClassResult& r) { return fixed(r.closing.daily, 3); });
  row("roll-forward and hand-off, step 28 (s)",
      [&](const ClassResult& r) { return fixed(r.closing.rollForward, 3); });
  row("whole closing (s)", [&](const ClassResult& r) { return fixed(r.closing.whole, 3); });
  row("baseline: read and write once (s)",
      [&](const ClassResult& r) { return fixed(r.baseline, 3); });
  row("ratio closing / baseline",
      [&](const ClassResult& r) { return fixed(r.closing.whole / r.baseline, 2); });
  row("records read", [](const ClassResult& r) { return std::to_string(r.closing.recordsRead); });
  row("records written",
      [](const ClassResult& r) { return std::to_string(r.closing.recordsWritten); });
  row("time per record handled (us)", [&](const ClassResult& r) {
    return fixed(1e6 * r.closing.whole /
                     static_cast<double>(r.closing.recordsRead + r.closing.recordsWritten),
                 3);
  });
  row("files read / written", [](const ClassResult& r) {
    return std::to_string(r.closing.read.size()) + "/" + std::to_string(r.closing.written.size());
  });
  row("printout (bytes)", [](const ClassResult& r) { return std::to_string(r.closing.printed); });
  row("peak memory of the closing (MiB)", [&](const ClassResult& r) {
    return fixed(static_cast<double>(r.closing.peakKiB) / 1024.0, 1);
  });
  if (results.empty() || !results[0].traced) return;
  row("records handled, step 26 to hand-off",
      [](const ClassResult& r) { return std::to_string(r.closing.windowRecords); });
  row("system calls, step 26 to hand-off",
      [](const ClassResult& r) { return std::to_string(r.strace.calls); });
  row("system calls per record handled", [&](const ClassResult& r) {
    return fixed(static_cast<double>(r.strace.calls) /
                     static_cast<double>(std::max<long long>(1, r.closing.windowRecords)),
                 4);
  });
  for (const auto& r : results) {
    std::printf("busiest calls, %s:", r.size.c_str());
    for (const auto& [name, calls] : r.strace.top) std::printf(" %s %lld", name.c_str(), calls);
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> sizes;
  bool withStrace = false;
  fs::path work;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--size" && i + 1 < argc && demo::CountsForSize(argv[i + 1])) {
      sizes.push_back(argv[++i]);
    } else if (a == "--strace") {
      withStrace = true;
    } else if (a == "--dir" && i + 1 < argc) {
      work = argv[++i];
    } else {
      std::fprintf(
          stderr, "usage: fmbench_closing [--size small|middle|large]... [--strace] [--dir DIR]\n");
      return 2;
    }
  }
  if (sizes.empty()) sizes = {"small", "middle", "large"};
  const bool ownDir = work.empty();
  if (ownDir) work = fs::temp_directory_path() / ("fmbench-closing-" + std::to_string(getpid()));
  fs::create_directories(work);
  work = fs::absolute(work);
  std::vector<ClassResult> results;
  for (const auto& size : sizes) {
    std::fprintf(stderr, "fmbench_closing: %s...\n", size.c_str());
    results.push_back(Measure(size, work, withStrace));
  }
  if (ownDir) fs::remove_all(work);
  Print(results);
  return 0;
}
