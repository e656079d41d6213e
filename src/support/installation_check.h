// `fmencmov --check`: tells the support technician, one line per subject,
// whether this PC and this data directory are ready for a closing. Nothing
// is changed: files are only opened for reading (the printer device for
// writing, without a byte sent) and directories listed; only a scratch file
// of the check's own comes and goes in the data directory and in FRENTE
// (write_trial.h).
//
// The checks themselves are functions of the facts they look at (see
// pc_checks.h, data_directory_checks.h, mount_table.h), so that tests can
// give them a terminal, an environment or a mount table of their own;
// GatherFacts reads those facts from the real system. The data files'
// lengths (data_files.h) are read, and the scratch file goes, through the
// FileSystem the closing would use.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/printer_destination.h"
#include "support/check_line.h"
#include "support/data_directory_checks.h"
#include "support/data_files.h"
#include "support/mount_table.h"
#include "support/pc_checks.h"
#include "support/samba_checks.h"
#include "support/write_trial.h"

namespace fm::check {

// Everything the check looks at besides the files themselves.
struct Facts {
  std::filesystem::path dataDir;          // the closing's current directory
  std::string driveRoot = "/";            // FM_DRIVE_ROOT or its default
  std::string nameOffset;                 // FM_NAME_OFFSET as set, "" when unset
  std::string printer = kDefaultPrinter;  // FM_PRINTER or its default
  std::string path;                       // PATH

  bool onTerminal = false;                   // standard output is a terminal
  std::optional<TerminalSize> terminalSize;  // its window; nullopt: it does not say
  std::string terminalProblem;  // what the closing would refuse of this terminal, "" when nothing
  std::string term;             // TERM
  std::optional<int> colours;   // terminfo "colors"; nullopt: no entry
  std::string localeName;       // the LC_ALL / LC_CTYPE / LANG in force
  bool localeLoaded = false;    // setlocale accepted it
  std::string codeset;          // nl_langinfo(CODESET)

  std::optional<std::uint64_t> availableBytes;  // free space for us; nullopt: statvfs failed
  std::string mountinfo;                        // /proc/self/mountinfo
  QueueLookup cupsQueue;                        // see QueueLookup

  // What "testparm -s -v" says of this machine's Samba; nullopt: none.
  std::optional<std::string> testparm;
  // The data files that another user owns, and whether this process may
  // lease any file all the same (CAP_LEASE).
  std::vector<std::string> dataFilesNotOurs;
  bool mayLeaseAny = false;
};

// The facts of this process: its environment, stdout's terminal, its locale
// (setlocale(LC_ALL, "") is called), the disk and mount of `dataDir`, and
// `cupsQueue` to ask the print server with.
Facts GatherFacts(const std::filesystem::path& dataDir, QueueLookup cupsQueue);

// Every check, in the order the technician reads them. `files` is the
// closing's view of `facts.dataDir` and of `facts.driveRoot`.
std::vector<CheckLine> CheckInstallation(const Facts& facts, FileSystem& files);

// Prints every line on `out`; 0 when no check found anything wrong, 1
// otherwise.
int ReportInstallation(const Facts& facts, FileSystem& files, std::FILE* out);

}  // namespace fm::check
