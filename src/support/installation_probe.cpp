// The facts of the real system that `fmencmov --check` looks at. Kept apart
// from the checks: <term.h> defines a macro for every terminal capability.
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/printer_destination.h"
#include "platform/program_lookup.h"
#include "support/installation_check.h"

// clang-format off
#include <curses.h>
#include <term.h>
// clang-format on

namespace fm::check {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// terminfo's "colors" of `term`; nullopt when there is no entry. The entry is
// loaded apart from any screen and freed again.
std::optional<int> TerminfoColours(const std::string& term) {
  if (term.empty()) return std::nullopt;
  int status = 0;
  if (setupterm(term.c_str(), STDOUT_FILENO, &status) != OK) return std::nullopt;
  const int colours = tigetnum(const_cast<char*>("colors"));
  del_curterm(cur_term);
  return colours;
}

}  // namespace

Facts GatherFacts(const std::filesystem::path& dataDir, QueueLookup cupsQueue) {
  Facts facts;
  facts.dataDir = dataDir;
  if (std::string root = Env("FM_DRIVE_ROOT"); !root.empty()) facts.driveRoot = root;
  facts.nameOffset = Env("FM_NAME_OFFSET");
  facts.printer = PrinterSettingFromEnvironment();
  facts.path = Env("PATH");

  // LINES and COLUMNS are not looked at: the closing refuses to start
  // without a terminal and takes the size of the one it has from its window.
  facts.onTerminal = isatty(STDOUT_FILENO) == 1;
  winsize size{};
  if (facts.onTerminal && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 &&
      size.ws_col > 0)
    facts.terminalSize = TerminalSize{size.ws_row, size.ws_col};
  facts.term = Env("TERM");
  facts.colours = TerminfoColours(facts.term);

  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    facts.localeName = Env(name);
    if (!facts.localeName.empty()) break;
  }
  facts.localeLoaded = std::setlocale(LC_ALL, "") != nullptr;
  facts.codeset = nl_langinfo(CODESET);

  struct statvfs disk;
  if (statvfs(dataDir.c_str(), &disk) == 0)
    facts.availableBytes = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;

  std::ifstream mounts(kMountTablePath);
  std::stringstream text;
  text << mounts.rdbuf();
  facts.mountinfo = text.str();

  facts.cupsQueue = std::move(cupsQueue);

  // Samba's settings as it reads them, defaults included.
  if (FindProgram("testparm", "", facts.path + ":/usr/bin:/usr/sbin")) {
    if (FILE* testparm = popen("testparm -s -v 2>/dev/null", "r")) {
      std::string said;
      char chunk[4096];
      for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, testparm)) > 0;)
        said.append(chunk, n);
      if (pclose(testparm) == 0) facts.testparm = std::move(said);
    }
  }
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dataDir, ec)) {
    struct stat st {};
    const std::string name = entry.path().filename().string();
    if (DataFileKindOf(name) != nullptr && ::lstat(entry.path().c_str(), &st) == 0 &&
        S_ISREG(st.st_mode) && st.st_uid != ::geteuid())
      facts.dataFilesNotOurs.push_back(name);
  }
  std::sort(facts.dataFilesNotOurs.begin(), facts.dataFilesNotOurs.end());
  // CAP_LEASE (28) in the effective set, as /proc/self/status gives it.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("CapEff:", 0) == 0)
      facts.mayLeaseAny = (std::stoull(line.substr(7), nullptr, 16) >> 28) & 1;
  return facts;
}

}  // namespace fm::check
