// `fmencmov --check`: tells the support technician, one line per subject,
// whether this PC and this data directory are ready for a closing. Nothing is
// created or changed: files are only opened for reading (the printer device
// for writing, without a byte sent) and directories only listed.
//
// Each check is a function of the facts it looks at, so that tests can give
// it a terminal, an environment or a mount table of their own; GatherFacts
// reads those facts from the real system.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fm::check {

// What one check found. `text` says what was seen when ok, what is wrong
// otherwise, and why nothing was looked at when not checked (which does not
// count as a failure).
enum class Verdict { kOk, kWrong, kNotChecked };
struct Finding {
  Verdict verdict = Verdict::kWrong;
  std::string text;
  bool ok() const { return verdict != Verdict::kWrong; }
};

struct CheckLine {
  std::string subject;  // "terminal size", "parameter file", "ZEDAZO" ...
  Finding finding;
};

// "subject: ok (text)", "subject: text" or "subject: not checked (text)".
std::string FormatLine(const CheckLine& line);

struct TerminalSize {
  int rows = 0, columns = 0;
};

// What a CUPS queue lookup answers: the queue exists, or why it cannot be
// used. An empty lookup means this build does not talk to CUPS.
struct QueueAnswer {
  bool exists = false;
  std::string why;  // when it does not
};
using QueueLookup = std::function<QueueAnswer(const std::string& queue)>;

// Everything the check looks at besides the files themselves.
struct Facts {
  std::filesystem::path dataDir;  // the closing's current directory
  std::string driveRoot = "/";    // FM_DRIVE_ROOT or its default
  std::string nameOffset;         // FM_NAME_OFFSET as set, "" when unset
  std::string printer = "/dev/lp0";
  std::string printerProblem;  // what is wrong with the printer setting, "" when nothing
  std::string path;            // PATH

  std::optional<TerminalSize> terminalSize;  // nullopt: neither a tty nor LINES/COLUMNS
  std::string terminalSizeSource;            // "the terminal" or "LINES/COLUMNS"
  std::string term;                          // TERM
  std::optional<int> colours;                // terminfo "colors"; nullopt: no entry
  std::string localeName;                    // the LC_ALL / LC_CTYPE / LANG in force
  bool localeLoaded = false;                 // setlocale accepted it
  std::string codeset;                       // nl_langinfo(CODESET)

  std::optional<std::uint64_t> availableBytes;  // free space for us; nullopt: statvfs failed
  std::string mountinfo;                        // /proc/self/mountinfo
  QueueLookup cupsQueue;                        // see QueueLookup
};

// The facts of this process: its environment, stdout's terminal, its locale
// (setlocale(LC_ALL, "") is called), the disk and mount of `dataDir`, and
// `cupsQueue` to ask the print server with.
Facts GatherFacts(const std::filesystem::path& dataDir, QueueLookup cupsQueue);

// The closing draws an 80 x 25 screen.
Finding CheckTerminalSize(const std::optional<TerminalSize>& size, const std::string& source);
// Eight colours at least: the frame and fields are drawn in colour.
Finding CheckTerminalColours(const std::string& term, std::optional<int> colours);
// The screen is drawn in UTF-8 (box characters, accents).
Finding CheckLocale(const std::string& localeName, bool loaded, const std::string& codeset);

// FMPARAM.ARQ (any letter case) holds a whole 500-byte record whose shop name
// decodes with `nameOffset` (FM_NAME_OFFSET, "" for the default) and whose
// movement date is dd/mm/yy.
Finding CheckParameterFile(const std::filesystem::path& dataDir, const std::string& nameOffset);
// No ".ANT" file (any letter case): one would block the closing.
Finding CheckInterruptedMaintenance(const std::filesystem::path& dataDir);
// A FRENTE folder (any letter case) under the drive root.
Finding CheckFrontEndFolder(const std::string& driveRoot);
// `program` found as the hand-off would find it (data directory, then PATH).
Finding CheckSuiteProgram(const std::string& program, const std::filesystem::path& dataDir,
                          const std::string& pathEnv);
// The printer destination (FM_PRINTER) can be reached: a device opens for
// writing without blocking, a file's directory is writable, "|command" has its
// command on PATH, "pdf:PATH" is a writable file, "cups:Q"/"cups-raw:Q" names
// an existing queue (not checked when `cupsQueue` is empty). A relative path
// is taken from the current directory, as the closing, run in its data
// directory, takes it.
// A setting the closing refuses at its start (`settingProblem`, not empty)
// is wrong before anything is looked at.
Finding CheckPrinter(const std::string& destination, const std::string& pathEnv,
                     const QueueLookup& cupsQueue, const std::string& settingProblem = "");
// Free space at least twice the data files the closing archives and rewrites
// (every *.ARQ and *.AMV file of `dataDir`, any letter case).
Finding CheckDiskSpace(const std::filesystem::path& dataDir,
                       std::optional<std::uint64_t> availableBytes);
// The mount holding `dir` passes byte-range locks between PCs: not a cifs/smb3
// mount with nobrl or nolock, not an nfs mount with nolock or
// local_lock=all|posix. Not checked when no mount in `mountinfo` (the text of
// /proc/self/mountinfo) holds it.
Finding CheckNetworkLocks(const std::string& mountinfo, const std::filesystem::path& dir);

// FM_NAME_OFFSET's value, as the closing reads it; nullopt when it is not a
// whole number in -32768..32767.
std::optional<int> ParseNameOffset(const std::string& text);

// Every check, in the order the technician reads them.
std::vector<CheckLine> CheckInstallation(const Facts& facts);

// Prints every line on `out`; 0 when no check found anything wrong, 1
// otherwise.
int ReportInstallation(const Facts& facts, std::FILE* out);

}  // namespace fm::check
