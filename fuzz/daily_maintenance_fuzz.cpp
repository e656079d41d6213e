// A whole daily maintenance over a small pharmacy whose receivable files
// come from the fuzz input: the walk-in customers' entries and day's
// entries, the agreements, and the entry and movement files of agreement 1.
// The maintenance may end in the error trap (a DosError shown on the fatal
// screen and the hand-off to the menu); anything else that escapes it, a
// crash or a sanitizer report, is a fault. A maintenance that completes
// leaves whole records in each file it rebuilt.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/slots.h"
#include "files/stat_file.h"
#include "hand_off.h"
#include "maintenance/daily_maintenance.h"
#include "platform/dos_error.h"
#include "platform/fake/fake_platform.h"
#include "platform/posix/posix_file_system.h"
#include "run.h"

namespace {

const std::filesystem::path& Directory() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "fmfuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::filesystem::create_directories(std::filesystem::path(pattern) / "dados");
    std::filesystem::create_directories(std::filesystem::path(pattern) / "raiz" / "FRENTE");
    return std::filesystem::path(pattern);
  }();
  return dir;
}

void Write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path data_dir = Directory() / "dados";
  for (const auto& entry : std::filesystem::directory_iterator(data_dir))
    std::filesystem::remove(entry.path());
  FuzzedDataProvider input(data, size);
  for (const char* name :
       {"FMCRAVUL.ARQ", "FMVPRAVU.AMV", "FMCONV.ARQ", "FM00019.ARQ", "FM00019.AMV", "FMESTAT.ARQ"})
    Write(data_dir / name, input.ConsumeRandomLengthString(4096));

  fm::FakePlatform fakes(data_dir, Directory() / "raiz");
  fm::FakeConsole& console = fakes.console;
  fm::Run run(fakes.platform);
  run.shared = fm::SharedInts{0, 1, 0};
  run.daily.KeyTable.assign(2, fm::KeyRow{});
  // Keys for the fatal screen, should the maintenance end there (after the
  // keys typed ahead that the screen drops).
  console.Wait(1).Type("xx");
  try {
    try {
      fm::LoadStatistics(run);
      fm::OpenSlot(run, fm::slot::kProduct, "FMPROD.ARQ", 100);
      fm::DailyMaintenance(run);
    } catch (const fm::DosError&) {
      // A failure outside any guarded operation.
      return 0;
    }
  } catch (const fm::HandOff&) {
    return 0;
  }
  fm::CloseAllSlots(run);
  // A file rebuilt (its previous version now ".ANT") holds whole records.
  for (const char* base : {"FMCRAVUL", "FM00019"}) {
    const std::uintmax_t length = base[2] == 'C' ? 23 : 28;
    std::error_code ec;
    if (!std::filesystem::exists(data_dir / (std::string(base) + ".ANT"))) continue;
    const auto bytes = std::filesystem::file_size(data_dir / (std::string(base) + ".ARQ"), ec);
    if (ec || bytes % length != 0) __builtin_trap();
  }
  return 0;
}
