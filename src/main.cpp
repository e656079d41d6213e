// fmencmov: the end-of-day closing of the pharmacy suite. Started by the
// menu program in the data directory; takes no arguments; reads its
// environment contract (FM_SHARED, FM_DRIVE_ROOT, FM_NAME_OFFSET, FM_PRINTER)
// and hands control to another program of the suite when it ends. Each
// printout is kept in RELAT (see reports/kept_copy.h).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "closing/closing_sequence.h"
#include "platform/platform.h"
#include "platform/posix/exec_launcher.h"
#include "platform/posix/ncurses_console.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_shell.h"
#include "platform/posix/printer_destination.h"
#include "platform/random.h"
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
  try {
    std::size_t used = 0;
    int value = std::stoi(text, &used);
    if (used == text.size() && value >= -32768 && value <= 32767) return value;
  } catch (const std::exception&) {
  }
  std::fprintf(stderr, "fmencmov: FM_NAME_OFFSET=%s is not a whole number; using %d\n",
               text.c_str(), fm::kShopNameOffset);
  return fm::kShopNameOffset;
}

}  // namespace

int main(int argc, char** argv) {
  (void)argv;
  // Every file starts closed: this releases the FMLOCK.ARQ that the program
  // which handed control to the closing kept open for it.
  ::close_range(3, ~0U, 0);
  if (argc > 1) {
    std::fprintf(stderr, "fmencmov: the closing takes no arguments\n");
    return 2;
  }
  // A block that is not three integers in range was not written by the menu.
  fm::SharedInts shared =
      fm::ParseSharedInts(Env("FM_SHARED", "0 0 0")).value_or(fm::SharedInts{0, 0, 0});

  fm::posix::NcursesConsole console;
  std::unique_ptr<fm::Printer> device = fm::posix::MakePrinter(Env("FM_PRINTER", "/dev/lp0"));
  fm::posix::PosixFileSystem files(std::filesystem::current_path(), Env("FM_DRIVE_ROOT", "/"));
  fm::KeptCopyPrinter printer(*device, files);
  fm::posix::PosixShell shell(console);
  fm::posix::ExecLauncher launcher;
  fm::MersenneRandom random;
  fm::Platform platform{console, printer, files, shell, launcher, random};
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
