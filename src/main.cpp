// fmencmov: the end-of-day closing of the pharmacy suite. Started by the
// menu program in the data directory; the closing takes no arguments; reads
// its environment contract (FM_SHARED, FM_DRIVE_ROOT, FM_NAME_OFFSET,
// FM_PRINTER) and hands control to another program of the suite when it ends.
// Each printout is kept in RELAT (see reports/kept_copy.h). For the support
// technician it also answers --version, --help and --check.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <unistd.h>

#include "closing/closing_sequence.h"
#include "closing/installation_check.h"
#include "platform/platform.h"
#include "platform/posix/exec_launcher.h"
#include "platform/posix/ncurses_console.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_shell.h"
#include "platform/posix/printer_destination.h"
#include "platform/posix/zip_archive.h"
#include "platform/random.h"
#include "platform/record_cache.h"
#include "reports/kept_copy.h"
#include "run.h"
#include "ui/screen.h"

namespace {

std::string Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

int NameOffset() {
  std::string text = Env("FM_NAME_OFFSET", "");
  if (text.empty()) return fm::kShopNameOffset;
  if (std::optional<int> value = fm::check::ParseNameOffset(text)) return *value;
  std::fprintf(stderr, "fmencmov: FM_NAME_OFFSET=%s is not a whole number; using %d\n",
               text.c_str(), fm::kShopNameOffset);
  return fm::kShopNameOffset;
}

constexpr const char* kHelp =
    "Usage: fmencmov            close the business day (started by the menu, ZEDAZO)\n"
    "       fmencmov --check    tell whether this PC and data directory are ready\n"
    "       fmencmov --version  show the version\n"
    "       fmencmov --help     show this text\n"
    "\n"
    "Run it in the pharmacy's data directory. It reads FM_SHARED, FM_DRIVE_ROOT,\n"
    "FM_NAME_OFFSET and FM_PRINTER from the environment; see fmencmov(1).\n"
    "--check changes nothing and exits with 0 only when every line says ok.\n";

// The technician's commands, answered before any screen is set up. nullopt
// when there is no argument: the closing runs.
std::optional<int> TechnicianCommand(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string_view command = argv[1];
  if (argc == 2 && command == "--version") {
    std::printf("fmencmov %s\n", FM_VERSION);
    return 0;
  }
  if (argc == 2 && command == "--help") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc == 2 && command == "--check")
    return fm::check::ReportInstallation(fm::check::GatherFacts(std::filesystem::current_path()),
                                         stdout);
  const bool known = command == "--version" || command == "--help" || command == "--check";
  const char* refused = known ? argv[2] : argv[1];
  std::fprintf(stderr, "fmencmov: unexpected argument %s: the closing takes none (see --help)\n",
               refused);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<int> status = TechnicianCommand(argc, argv)) return *status;
  // Every file starts closed: this releases the FMLOCK.ARQ that the program
  // which handed control to the closing kept open for it.
  ::close_range(3, ~0U, 0);
  // A block that is not three integers in range was not written by the menu.
  fm::SharedInts shared =
      fm::ParseSharedInts(Env("FM_SHARED", "0 0 0")).value_or(fm::SharedInts{0, 0, 0});

  fm::posix::NcursesConsole console;
  std::unique_ptr<fm::Printer> device = fm::posix::MakePrinter(Env("FM_PRINTER", "/dev/lp0"));
  fm::posix::PosixFileSystem hostFiles(std::filesystem::current_path(), Env("FM_DRIVE_ROOT", "/"));
  fm::RecordCache files(hostFiles);
  fm::posix::ZipArchive archive(std::filesystem::current_path());
  fm::KeptCopyPrinter printer(*device, files);
  fm::posix::PosixShell shell(console);
  fm::posix::ExecLauncher launcher;
  fm::MersenneRandom random;
  fm::Platform platform{console, printer, files, archive, shell, launcher, random};
  fm::Run run(platform);
  run.shared = shared;
  run.nameOffset = NameOffset();
  printer.OnCopyLost([&run] { fm::SetStatus(run, fm::kCopyLostMessage); });

  try {
    fm::RunAndHandOff(run);
  } catch (const std::runtime_error& e) {
    // The program to hand over to could not be started.
    console.Shutdown();
    std::fprintf(stderr, "fmencmov: %s\n", e.what());
    return 3;
  }
  return 0;
}
