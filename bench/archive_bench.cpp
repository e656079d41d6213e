// fmbench_archive [--size small|middle|large]... [--repeat N] [--threads N]
//                 [--dir DIR]
//
// For each size class of demo pharmacy: makes its files (in a child
// process), then times, each in a fresh child so that its peak memory is its
// own, and each the best of N runs (default 3):
//  - the baselines: the bytes of every data file copied once into one file
//    and synced; a stored ZIP of them with their CRC, written once and synced;
//  - the archive the closing wrote before, libzip at deflate level 1, read
//    back through libzip with every CRC checked;
//  - the safety archive as the closing writes it now, on one thread and on
//    as many as it takes by default (or --threads), with where its time went.
// It prints each against the baselines, the archive sizes, the peak memory
// of each child, and the share of the time the checks took.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "demo.h"
#include "platform/posix/archive_io.h"
#include "platform/posix/data_file_listing.h"
#include "platform/posix/zip_format.h"
#include "platform/posix/zip_writer.h"
#include "stored_zip.h"

namespace {

using namespace fm;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr char kArchive[] = "FMENCMOV.BKP";

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "fmbench_archive: %s\n", what.c_str());
  std::exit(1);
}

std::vector<posix::DataFile> DataFiles(const fs::path& dir) {
  posix::archive_io::Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return posix::ListDataFiles(fd.get(), dir.string(), kArchive);
}

void Sync(const fs::path& path) {
  posix::archive_io::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) Die("cannot sync " + path.string());
}

// Baseline: the bytes of every data file read once and written once, into
// one scratch file (so that making thousands of files does not count), then
// synced.
void CopyOnce(const fs::path& data) {
  const fs::path path = data / "COPY.TMP";
  posix::archive_io::Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (out.get() < 0) Die("cannot create " + path.string());
  std::vector<char> buffer(1 << 20);
  for (const auto& f : DataFiles(data)) {
    posix::archive_io::Fd in(::open((data / f.name).c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) Die("cannot copy " + f.name);
    for (ssize_t n; (n = ::read(in.get(), buffer.data(), buffer.size())) > 0;) {
      if (::write(out.get(), buffer.data(), static_cast<std::size_t>(n)) != n) Die("write");
    }
  }
  if (::fsync(out.get()) != 0) Die("sync");
  fs::remove(path);
}

// Baseline: a stored ZIP of the data files with their CRC, one pass over
// each file, synced.
void StoredZip(const fs::path& data) {
  const fs::path path = data / "STORED.ZIP";
  posix::archive_io::Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  posix::archive_io::Fd dir(::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (out.get() < 0 || dir.get() < 0) Die("cannot create " + path.string());
  fm::bench::WriteStoredZip(dir.get(), DataFiles(data), out.get());
  if (::fsync(out.get()) != 0) Die("sync");
  fs::remove(path);
}

// The archive as the closing made it before: libzip at level 1 reading the
// files at zip_close, then every member read back through libzip with its
// CRC, synced, renamed over the previous one.
void LibzipArchive(const fs::path& data) {
  const fs::path temporary = data / "FMENCMOV.$$$";
  int error = 0;
  zip_t* zip = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (zip == nullptr) Die("zip_open");
  std::vector<std::pair<std::string, std::uint64_t>> expected;
  for (const auto& f : DataFiles(data)) {
    zip_source_t* source = zip_source_file(zip, (data / f.name).c_str(), 0, -1);
    const zip_int64_t i = zip_file_add(zip, f.name.c_str(), source, ZIP_FL_ENC_CP437);
    if (source == nullptr || i < 0) Die("zip_file_add " + f.name);
    const auto stamp = posix::zip::DosStampOf(f.modified);
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 1);
    zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_DOS, 0x20);
    zip_file_set_dostime(zip, static_cast<zip_uint64_t>(i), stamp.time, stamp.date, 0);
    expected.emplace_back(f.name, f.size);
  }
  if (zip_close(zip) != 0) Die("zip_close");
  zip = zip_open(temporary.c_str(), ZIP_CHECKCONS | ZIP_RDONLY, &error);
  if (zip == nullptr) Die("zip_open to check");
  std::vector<char> buffer(64 * 1024);
  for (zip_uint64_t i = 0; i < expected.size(); ++i) {
    zip_file_t* file = zip_fopen_index(zip, i, 0);
    std::uint64_t total = 0;
    for (zip_int64_t n; (n = zip_fread(file, buffer.data(), buffer.size())) > 0;) {
      total += static_cast<std::uint64_t>(n);
    }
    zip_fclose(file);
    if (total != expected[i].second) Die("libzip read back " + expected[i].first);
  }
  zip_discard(zip);
  Sync(temporary);
  fs::rename(temporary, data / kArchive);
  Sync(data);
}

struct Timing {
  double seconds = 1e9;  // the best run
  double cpu = 0;        // of the best run
  long peakKiB = 0;
  std::uint64_t archiveBytes = 0;
  posix::ArchiveWriteStats stats;  // of the best run, for the new archive
};

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs `work` `repeat` times in a fresh child and keeps its best run.
Timing Measure(const fs::path& data, int repeat,
               const std::function<void(posix::ArchiveWriteStats&)>& work) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) Die("pipe");
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    Timing best;
    for (int i = 0; i < repeat; ++i) {
      ::sync();
      posix::ArchiveWriteStats stats;
      const double cpu = CpuSeconds();
      const auto start = Clock::now();
      work(stats);
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      if (seconds < best.seconds) {
        best.seconds = seconds;
        best.cpu = CpuSeconds() - cpu;
        best.stats = stats;
      }
    }
    std::error_code ec;
    best.archiveBytes = fs::exists(data / kArchive) ? fs::file_size(data / kArchive, ec) : 0;
    if (::write(pipeFds[1], &best, sizeof best) != sizeof best) _exit(1);
    _exit(0);
  }
  ::close(pipeFds[1]);
  Timing result;
  const bool got = ::read(pipeFds[0], &result, sizeof result) == sizeof result;
  ::close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("a measurement failed");
  result.peakKiB = usage.ru_maxrss;
  return result;
}

struct ClassResult {
  std::string size;
  std::uint64_t dataBytes = 0;
  std::size_t files = 0;
  std::map<std::string, Timing> timings;
};

const char* const kCopy = "copy once";
const char* const kStored = "stored ZIP";
const char* const kOld = "libzip, level 1";
const char* const kOne = "new, 1 thread";
const char* const kThreads = "new, threads";

ClassResult MeasureClass(const std::string& size, const fs::path& work, int repeat,
                         unsigned threads) {
  ClassResult r;
  r.size = size;
  const fs::path data = work / size;
  fs::remove_all(data);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    demo::DemoOptions options;
    options.dataDir = data;
    options.driveRoot = data / "raiz";
    options.counts = *demo::CountsForSize(size);
    demo::WriteDemoPharmacy(options);
    std::fflush(nullptr);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("the demo pharmacy failed");
  for (const auto& f : DataFiles(data)) r.dataBytes += f.size;
  r.files = DataFiles(data).size();

  r.timings[kCopy] = Measure(data, repeat, [&](auto&) { CopyOnce(data); });
  r.timings[kStored] = Measure(data, repeat, [&](auto&) { StoredZip(data); });
  r.timings[kOld] = Measure(data, repeat, [&](auto&) { LibzipArchive(data); });
  for (const auto& [name, n] : {std::pair{kOne, 1u}, std::pair{kThreads, threads}}) {
    r.timings[name] = Measure(data, repeat, [&, n](posix::ArchiveWriteStats& stats) {
      posix::ArchiveWriteOptions options;
      options.threads = n;
      options.stats = &stats;
      posix::WriteSafetyArchive(data, kArchive, {}, options);
    });
  }
  fs::remove_all(data);
  return r;
}

void Print(const std::vector<ClassResult>& results) {
  auto row = [&](const std::string& label, auto value) {
    std::printf("%-44s", label.c_str());
    for (const auto& r : results) std::printf(" %12s", value(r).c_str());
    std::printf("\n");
  };
  auto fixed = [](double v, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return std::string(text);
  };
  row("size class", [](const ClassResult& r) { return r.size; });
  row("data files", [](const ClassResult& r) { return std::to_string(r.files); });
  row("data (MiB)", [&](const ClassResult& r) { return fixed(r.dataBytes / 1048576.0, 1); });
  for (const char* name : {kCopy, kStored, kOld, kOne, kThreads}) {
    row(std::string(name) + " (s)",
        [&](const ClassResult& r) { return fixed(r.timings.at(name).seconds, 3); });
  }
  for (const char* name : {kOld, kOne, kThreads}) {
    row(std::string(name) + " / copy once", [&](const ClassResult& r) {
      return fixed(r.timings.at(name).seconds / r.timings.at(kCopy).seconds, 2);
    });
    row(std::string(name) + " / stored ZIP", [&](const ClassResult& r) {
      return fixed(r.timings.at(name).seconds / r.timings.at(kStored).seconds, 2);
    });
  }
  row("old / new, threads", [&](const ClassResult& r) {
    return fixed(r.timings.at(kOld).seconds / r.timings.at(kThreads).seconds, 2);
  });
  row("new: 1 thread / threads", [&](const ClassResult& r) {
    return fixed(r.timings.at(kOne).seconds / r.timings.at(kThreads).seconds, 2);
  });
  row("new: threads used",
      [](const ClassResult& r) { return std::to_string(r.timings.at(kThreads).stats.threads); });
  row("archive (MiB), libzip level 1",
      [&](const ClassResult& r) { return fixed(r.timings.at(kOld).archiveBytes / 1048576.0, 2); });
  row("archive (MiB), new", [&](const ClassResult& r) {
    return fixed(r.timings.at(kThreads).archiveBytes / 1048576.0, 2);
  });
  for (const char* name : {kOne, kThreads}) {
    const std::string n = name;
    row(n + ": listing (s)",
        [&](const ClassResult& r) { return fixed(r.timings.at(name).stats.list, 3); });
    row(n + ": read, deflate, write (s)",
        [&](const ClassResult& r) { return fixed(r.timings.at(name).stats.write, 3); });
    row(n + ": sync (s)",
        [&](const ClassResult& r) { return fixed(r.timings.at(name).stats.sync, 3); });
    row(n + ": read back from disk (s)",
        [&](const ClassResult& r) { return fixed(r.timings.at(name).stats.readBack, 3); });
    row(n + ": rename, sync directory (s)",
        [&](const ClassResult& r) { return fixed(r.timings.at(name).stats.replace, 3); });
    row(n + ": inflating again, CPU (s)",
        [&](const ClassResult& r) { return fixed(r.timings.at(name).stats.inflateCheck, 3); });
    row(n + ": CPU in all (s)",
        [&](const ClassResult& r) { return fixed(r.timings.at(name).cpu, 3); });
    row(n + ": checks' share of the CPU", [&](const ClassResult& r) {
      const Timing& t = r.timings.at(name);
      return fixed(t.stats.inflateCheck / t.cpu, 2);
    });
    row(n + ": read back's share of the time", [&](const ClassResult& r) {
      const Timing& t = r.timings.at(name);
      return fixed(t.stats.readBack / t.seconds, 2);
    });
  }
  for (const char* name : {kCopy, kStored, kOld, kOne, kThreads}) {
    row(std::string("peak memory, ") + name + " (MiB)", [&](const ClassResult& r) {
      return fixed(static_cast<double>(r.timings.at(name).peakKiB) / 1024.0, 1);
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> sizes;
  int repeat = 3;
  unsigned threads = 0;
  fs::path work;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--size" && i + 1 < argc && demo::CountsForSize(argv[i + 1])) {
      sizes.push_back(argv[++i]);
    } else if (a == "--repeat" && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      repeat = std::atoi(argv[++i]);
    } else if (a == "--threads" && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      threads = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (a == "--dir" && i + 1 < argc) {
      work = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: fmbench_archive [--size small|middle|large]... [--repeat N] "
                   "[--threads N] [--dir DIR]\n");
      return 2;
    }
  }
  if (sizes.empty()) sizes = {"small", "middle", "large"};
  const bool ownDir = work.empty();
  if (ownDir) work = fs::temp_directory_path() / ("fmbench-archive-" + std::to_string(getpid()));
  fs::create_directories(work);
  work = fs::absolute(work);
  std::vector<ClassResult> results;
  for (const auto& size : sizes) {
    std::fprintf(stderr, "fmbench_archive: %s...\n", size.c_str());
    results.push_back(MeasureClass(size, work, repeat, threads));
  }
  if (ownDir) fs::remove_all(work);
  Print(results);
  return 0;
}
