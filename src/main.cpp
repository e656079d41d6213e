// fmencmov: the end-of-day closing of the pharmacy suite. Started by the
// menu program in the data directory; the closing takes no arguments; reads
// its environment contract (FM_SHARED, FM_DRIVE_ROOT, FM_NAME_OFFSET,
// FM_PRINTER) and hands control to another program of the suite when it ends.
// Each printout is kept in RELAT (see reports/kept_copy.h). For the support
// technician it also answers --version, --help and --check.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sys/resource.h>
#include <unistd.h>

#include "closing/closing_sequence.h"
#include "files/archive_names.h"
#include "files/param_file.h"
#include "platform/cp850.h"
#include "platform/journal_events.h"
#include "platform/platform.h"
#include "platform/posix/exec_launcher.h"
#include "platform/posix/journal_file.h"
#include "platform/posix/ncurses_console.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_shell.h"
#include "platform/posix/real_printer.h"
#include "platform/posix/terminal_check.h"
#include "platform/posix/zip_archive.h"
#include "platform/printer_destination.h"
#include "platform/random.h"
#include "platform/record_cache.h"
#include "reports/kept_copy.h"
#include "run.h"
#include "support/installation_check.h"
#include "support/restore.h"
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

// CUPS queues are looked up by name first: after a failed job the print
// server's last error reads alike for a missing queue and a dead server.
fm::check::QueueAnswer CupsQueueLookup(const std::string& queue) {
  std::string problem = fm::posix::CupsQueueProblem(queue);
  return fm::check::QueueAnswer{problem.empty(), problem};
}

// FM_KEEP_ARCHIVES: how many closings' archives BKP keeps (7 when unset).
int KeepArchives() {
  std::string text = Env("FM_KEEP_ARCHIVES", "");
  if (text.empty()) return 7;
  if (std::optional<int> value = fm::check::ParseNameOffset(text); value && *value >= 0)
    return *value;
  std::fprintf(stderr, "fmencmov: FM_KEEP_ARCHIVES=%s is not a count; keeping 7\n", text.c_str());
  return 7;
}

// The movement files the closing may keep open from their pass to the
// roll-forward: what the process's limit of descriptors leaves after the
// slots, the archive's readers, the journal and the terminal.
std::size_t MovementFilesHeldOpen() {
  constexpr rlim_t kKeptForTheRest = 128;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur <= 2 * kKeptForTheRest) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return 1 << 16;
  return static_cast<std::size_t>(limit.rlim_cur - kKeptForTheRest);
}

// FM_SHARE_REQUESTS: how many requests to the data files the closing keeps
// under way at once; by default several wherever the data directory lies
// (DefaultRequestsInFlight).
int RequestsInFlight(bool networkShare) {
  const int fallback = fm::DefaultRequestsInFlight(networkShare);
  std::string text = Env("FM_SHARE_REQUESTS", "");
  if (text.empty()) return fallback;
  if (std::optional<int> value = fm::ParseRequestsInFlight(text)) return *value;
  std::fprintf(stderr, "fmencmov: FM_SHARE_REQUESTS=%s is not a count from 1 to 32; using %d\n",
               text.c_str(), fallback);
  return fallback;
}

constexpr const char* kUsage =
    "Usage: fmencmov            close the business day (started by the menu, ZEDAZO)\n"
    "       fmencmov --check    tell whether this PC and data directory are ready\n"
    "       fmencmov --restore  undo a closing that stopped in its maintenance\n"
    "       fmencmov --restore --from DAY FILE...  take FILEs back from DAY's archive\n"
    "       fmencmov --version  show the version\n"
    "       fmencmov --help     show this text\n"
    "\n"
    "Run it in the pharmacy's data directory. It reads FM_SHARED, FM_DRIVE_ROOT,\n"
    "FM_NAME_OFFSET, FM_PRINTER, FM_KEEP_ARCHIVES and FM_SHARE_REQUESTS from the\n"
    "environment; see fmencmov(1).\n";

// The usage, and what --check's exit status means.
std::string Help() {
  return std::string(kUsage) + "--check changes nothing. Its exit status is 1 when it prints\n" +
         fm::check::WhatFailsTheCheck() + ",\nand 0 otherwise.\n";
}

// Where a start that is refused is told besides standard error: nowhere (a
// closing not started from the menu looks at no file), in a journal that is
// there already (a folder that holds no data gets nothing made in it), or in
// the data directory's journal.
enum class RefusalJournal { kNone, kWhereThereIsOne, kData };

void RefuseStart(const std::string& why, RefusalJournal journal) {
  std::fprintf(stderr, "fmencmov: %s\n", why.c_str());
  if (journal == RefusalJournal::kNone) return;
  fm::posix::PosixFileSystem files(std::filesystem::current_path(), "/");
  const std::filesystem::path folder = files.HostPath(fm::kKeptCopyFolder);
  std::error_code ec;
  if (journal == RefusalJournal::kWhereThereIsOne &&
      !std::filesystem::exists(folder / fm::posix::kJournalName, ec))
    return;
  fm::posix::JournalFile file(folder);
  fm::event::StartRefused(file, fm::Cp850FromUtf8(why));
}

// Why the current directory is no data directory of the suite: "" when it
// holds the parameter file. The restore also works where the parameter file
// is lost but the closing's archive or previous versions lie.
std::string NotADataDirectory(bool forRestore) {
  fm::posix::PosixFileSystem files(std::filesystem::current_path(), "/");
  if (files.Exists(fm::kParamFileName)) return "";
  if (forRestore && (files.Exists(fm::kSafetyArchiveName) || files.Exists(fm::kArchivesFolder) ||
                     !files.Find("*.ANT").empty()))
    return "";
  return std::filesystem::current_path().string() + " is not a data directory of the suite (no " +
         fm::kParamFileName +
         (forRestore ? std::string(", no ") + fm::kSafetyArchiveName + ", no " +
                           fm::kArchivesFolder + " folder, no .ANT file"
                     : std::string()) +
         "): nothing done";
}

// The time of day as the restore names its folder: 20260315-221503.
std::string RestoreStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  char text[32] = "00000000-000000";
  if (::localtime_r(&now, &tm) != nullptr) std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
  return text;
}

// fmencmov --restore [--from DAY FILE...], on the real files of the data
// directory. A failure midway stops it; run again, it completes.
int RestoreCommand(int argc, char** argv) {
  const bool fromDay = argc >= 5 && std::string_view(argv[2]) == "--from";
  if (argc != 2 && !fromDay) {
    std::fprintf(stderr, "fmencmov: --restore takes nothing, or --from DAY FILE... (see --help)\n");
    return 2;
  }
  if (const std::string why = NotADataDirectory(true); !why.empty()) {
    RefuseStart(why, RefusalJournal::kWhereThereIsOne);
    return 1;
  }
  fm::posix::PosixFileSystem hostFiles(std::filesystem::current_path(), Env("FM_DRIVE_ROOT", "/"));
  fm::RecordCache files(hostFiles);
  fm::posix::ZipArchive archive(std::filesystem::current_path());
  fm::posix::JournalFile journal(files.HostPath(fm::kKeptCopyFolder));
  const fm::support::RestoreContext context{files, archive, journal, stdout, RestoreStamp()};
  try {
    if (!fromDay) return fm::support::RestoreInterruptedClosing(context);
    return fm::support::RestoreFromDay(context, argv[3],
                                       std::vector<std::string>(argv + 4, argv + argc));
  } catch (const fm::DosError& e) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "fmencmov: the restore stopped: %s (error %d). Nothing is lost: run it again "
                 "once that is put right, and it completes.\n",
                 e.what(), e.number);
    fm::event::RestoreStopped(journal, e.what());
    return 1;
  }
}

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
    std::fputs(Help().c_str(), stdout);
    return 0;
  }
  if (argc == 2 && command == "--check") {
    fm::check::Facts facts =
        fm::check::GatherFacts(std::filesystem::current_path(), CupsQueueLookup);
    // The terminal type only: --check may be run with its input redirected.
    facts.terminalProblem =
        fm::posix::TerminalProblem(STDOUT_FILENO, STDOUT_FILENO, std::getenv("TERM"));
    fm::posix::PosixFileSystem files(facts.dataDir, facts.driveRoot);
    return fm::check::ReportInstallation(facts, files, stdout);
  }
  if (command == "--restore") return RestoreCommand(argc, argv);
  const bool known = command == "--version" || command == "--help" || command == "--check";
  const char* refused = known ? argv[2] : argv[1];
  std::fprintf(stderr, "fmencmov: unexpected argument %s: the closing takes none (see --help)\n",
               refused);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<int> status = TechnicianCommand(argc, argv)) return *status;
  // A block that is not three integers in range was not written by the menu.
  const fm::SharedInts shared =
      fm::ParseSharedInts(Env("FM_SHARED", "0 0 0")).value_or(fm::SharedInts{0, 0, 0});
  // A closing nobody can see must not start: it would wait for answers that
  // never come, or change the data unseen. Neither may one in a folder that
  // holds no data of the suite (it would make its journal and lock file
  // there and stop on the missing parameters), nor one whose printer setting
  // it cannot use. Each is said in one line before any screen or file is
  // touched; status 4 tells a script the closing could not start. Not
  // started from the menu, the closing looks at no file at all.
  if (shared.MenuStarted != 0) {
    if (const std::string why = NotADataDirectory(false); !why.empty()) {
      RefuseStart(why, RefusalJournal::kWhereThereIsOne);
      return fm::posix::kNoUsableTerminalStatus;
    }
  }
  const RefusalJournal journalRefusal =
      shared.MenuStarted != 0 ? RefusalJournal::kData : RefusalJournal::kNone;
  const std::string printerSetting = fm::PrinterSettingFromEnvironment();
  if (std::string problem = fm::PrinterSettingProblem(printerSetting); !problem.empty()) {
    RefuseStart(problem, journalRefusal);
    return fm::posix::kNoUsableTerminalStatus;
  }
  const std::string terminalProblem =
      fm::posix::TerminalProblem(STDIN_FILENO, STDOUT_FILENO, std::getenv("TERM"));
  if (!terminalProblem.empty()) {
    RefuseStart(terminalProblem, journalRefusal);
    return fm::posix::kNoUsableTerminalStatus;
  }
  // Every file starts closed: this releases the FMLOCK.ARQ that the program
  // which handed control to the closing kept open for it.
  ::close_range(3, ~0U, 0);

  fm::posix::NcursesConsole console;
  fm::posix::PosixFileSystem hostFiles(std::filesystem::current_path(), Env("FM_DRIVE_ROOT", "/"));
  fm::RecordCache files(hostFiles);
  fm::posix::JournalFile journal(files.HostPath(fm::kKeptCopyFolder));
  // A closing killed on this PC wrote no last line: said before this one's.
  if (shared.MenuStarted != 0) journal.NoteUnfinishedRun();
  // What a printer command says (lp's request id, a spooler's warning) is
  // for the support, not for the screen.
  std::unique_ptr<fm::Printer> device = fm::posix::MakePrinter(
      printerSetting, "fmencmov",
      [&journal](const std::string& said) { fm::event::PrinterCommandSaid(journal, said); });
  fm::posix::ZipArchive archive(std::filesystem::current_path());
  fm::KeptCopyPrinter printer(*device, files);
  fm::posix::PosixShell shell(console);
  fm::posix::ExecLauncher launcher;
  fm::MersenneRandom random;
  fm::Platform platform{.console = console,
                        .printer = printer,
                        .files = files,
                        .archive = archive,
                        .shell = shell,
                        .launcher = launcher,
                        .random = random,
                        .journal = journal};
  fm::Run run(platform);
  run.shared = shared;
  run.params.nameOffset = NameOffset();
  run.keepArchives = KeepArchives();
  run.movementHold.opensAllowed = MovementFilesHeldOpen();
  run.requests.Resize(RequestsInFlight(hostFiles.NetworkShare()));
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
