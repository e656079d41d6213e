// fmbench_daily [RUNS]: merges 32767 day's movements into 500000 walk-in
// entries in a fresh temporary directory and prints the maintenance's time
// against copying the same files once with large buffered reads and writes,
// measured in the same run. The best of RUNS (default 3) counts for each.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "files/receivable_files.h"
#include "files/stat_file.h"
#include "maintenance/daily_maintenance.h"
#include "platform/fake/fake_platform.h"
#include "platform/posix/posix_file_system.h"
#include "run.h"

namespace {

using namespace fm;
using Clock = std::chrono::steady_clock;

constexpr int kEntries = 500000;
constexpr int kMovements = 32767;

// Random bytes decoded and encoded again give a record with arbitrary fields in the record's own
// layout; the code, open mark and amount are then set to chosen values.
std::string Entry(int code, bool open, std::mt19937& rng) {
  std::array<std::uint8_t, ReceivableRecord::kLength> raw{};
  for (auto& b : raw) b = static_cast<std::uint8_t>(rng());
  ReceivableRecord r = ReceivableRecord::Decode(raw);
  // Codes above 32500 fold into the negatives, so the range 0 to 65268 fits 16 bits: 32501 becomes
  // -1 and 65268 becomes -32768, the lowest value there is.
  r.AccountCode = static_cast<std::int16_t>(code <= 32500 ? code : 32500 - code);
  r.OpenMark = open ? 1 : 0;
  r.Amount = static_cast<double>(rng() % 100000) / 100.0;
  auto bytes = r.Encode();
  return std::string(bytes.begin(), bytes.end());
}

// Ends the program on failure, as timing a short file would mean nothing. The close is checked
// too: buffered bytes may fail only when it flushes them.
void WriteWhole(const std::filesystem::path& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
      std::fclose(f) != 0) {
    std::fprintf(stderr, "fmbench_daily: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// A fresh data directory: the entry file in ascending code, the day's
// movements in random order, a tenth of each already settled.
void MakeFiles(const std::filesystem::path& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // A fixed seed gives each round the same files, so the best times of different rounds can be
  // compared.
  std::mt19937 rng(42);
  std::vector<int> codes(kEntries);
  for (auto& c : codes) c = static_cast<int>(rng() % 65269);
  // Sorted before Entry folds them, so the codes in the file run from 0 up to 32500 and then from
  // -1 down to -32768.
  std::sort(codes.begin(), codes.end());
  std::string entries;
  entries.reserve(std::size_t(kEntries) * ReceivableRecord::kLength);
  for (int c : codes) entries += Entry(c, rng() % 10 != 0, rng);
  WriteWhole(dir / "FMCRAVUL.ARQ", entries);
  std::string movements;
  for (int i = 0; i < kMovements; ++i)
    movements += Entry(static_cast<int>(rng() % 65269), rng() % 10 != 0, rng);
  WriteWhole(dir / kWalkInMovementFileName, movements);
  WriteWhole(dir / kStatisticsFileName, std::string(14 * kStatRecordLength, '\0'));
}

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// Times DailyMaintenance alone: setting up the platform and loading the statistics come before the
// clock starts.
double TimeMaintenance(const std::filesystem::path& dir) {
  FakePlatform fakes(dir, dir);
  Platform& platform = fakes.platform;
  Run run(platform);
  LoadStatistics(run);
  auto start = Clock::now();
  DailyMaintenance(run);
  double seconds = Seconds(start);
  // Amounts run from 0 to 999.99, so a real merge leaves a total above zero; without one the time
  // would measure no work.
  if (run.daily.ReceivablesTotal <= 0) {
    std::fprintf(stderr, "fmbench_daily: nothing was merged\n");
    std::exit(1);
  }
  return seconds;
}

void CopyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::FILE* in = std::fopen(from.c_str(), "rb");
  std::FILE* out = std::fopen(to.c_str(), "wb");
  if (in == nullptr || out == nullptr) std::exit(1);
  std::vector<char> buffer(1 << 20);
  // Unbuffered streams pass the 1 MiB blocks on without another copy; setvbuf must come before the
  // first read or write.
  std::setvbuf(in, nullptr, _IONBF, 0);
  std::setvbuf(out, nullptr, _IONBF, 0);
  while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in))
    if (std::fwrite(buffer.data(), 1, got, out) != got) std::exit(1);
  std::fclose(in);
  if (std::fclose(out) != 0) std::exit(1);
}

double TimeCopy(const std::filesystem::path& dir) {
  auto start = Clock::now();
  CopyFile(dir / "FMCRAVUL.ARQ", dir / "COPY1.BIN");
  CopyFile(dir / kWalkInMovementFileName, dir / "COPY2.BIN");
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  if (runs < 1) runs = 1;
  // The process number keeps two benchmarks running at once out of each other's directory, which
  // MakeFiles and the end of main delete whole.
  auto dir = std::filesystem::temp_directory_path() /
             ("fmbench-daily-" + std::to_string(static_cast<long>(getpid())));
  double bestMaintenance = 1e9, bestCopy = 1e9;
  for (int i = 0; i < runs; ++i) {
    MakeFiles(dir);
    // The copy goes first, while the files are as MakeFiles left them; the maintenance then merges
    // them, so each round makes them anew.
    bestCopy = std::min(bestCopy, TimeCopy(dir));
    bestMaintenance = std::min(bestMaintenance, TimeMaintenance(dir));
  }
  std::filesystem::remove_all(dir);
  std::printf("daily maintenance, %d movements into %d entries: %.3f s\n", kMovements, kEntries,
              bestMaintenance);
  std::printf("copying the same files: %.4f s\n", bestCopy);
  std::printf("ratio maintenance / copy: %.1f\n", bestMaintenance / bestCopy);
  return 0;
}
