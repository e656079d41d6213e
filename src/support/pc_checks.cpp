#include "support/pc_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/printer_destination.h"
#include "platform/program_lookup.h"

namespace fm::check {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotATerminal = "not a terminal";

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Where a shell would find `command` (its first word); nullopt when nowhere.
std::optional<std::string> CommandOnPath(const std::string& command, const std::string& pathEnv) {
  if (command.find('/') != std::string::npos)
    return IsExecutableFile(command) ? std::optional<std::string>(command) : std::nullopt;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = pathEnv.find(':', start);
    std::string entry = pathEnv.substr(start, end - start);
    if (entry.empty()) entry = ".";
    if (std::string path = entry + "/" + command; IsExecutableFile(path)) return path;
    if (end == std::string::npos) return std::nullopt;
    start = end + 1;
  }
}

// A file `path` can be created: its directory is writable.
Finding CreatableIn(const std::string& path, const std::string& what) {
  const fs::path parent = fs::path(path).parent_path();
  const std::string dir = parent.empty() ? "." : parent.string();
  if (access(dir.c_str(), W_OK | X_OK) != 0)
    return Wrong("cannot create " + what + " " + path + ": directory " + dir + ": " +
                 std::strerror(errno));
  return Ok(what + " " + path + ", to be created");
}

// A file the printer appends to (or creates): writable if it exists, else
// its directory lets a file be created.
Finding AppendedFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Wrong(path + " is a directory");
    if (access(path.c_str(), W_OK) != 0)
      return Wrong("file " + path + " is not writable: " + std::strerror(errno));
    return Ok("file " + path + ", appended to");
  }
  return CreatableIn(path, "file");
}

// A file the printer replaces whole, written beside it and renamed over it:
// its directory must let a file be created.
Finding ReplacedFile(const std::string& path, const std::string& what) {
  struct stat st;
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return Wrong(path + " is a directory");
  Finding creatable = CreatableIn(path, what);
  if (exists && creatable.ok()) return Ok(what + " " + path + ", replaced by each printout");
  return creatable;
}

Finding PrinterPath(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    // Nothing is created under /dev: a missing entry there is a printer that
    // is not plugged in or whose driver is not loaded.
    if (IsDevicePath(path)) return Wrong("no printer device " + path);
    return AppendedFile(path);
  }
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return AppendedFile(path);
  // A device or a pipe: opening it is what the closing does first; without
  // blocking, so that a printer that does not answer cannot hang the check.
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (S_ISFIFO(st.st_mode) && err == ENXIO) return Wrong("nothing reads the pipe " + path);
    return Wrong("device " + path + " does not open for writing: " + std::strerror(err));
  }
  close(fd);
  return Ok("device " + path + " opens for writing");
}

// The CUPS queue `queue` ("" the server's default) can take a job.
Finding CupsQueue(const std::string& queue, const QueueLookup& cupsQueue) {
  const std::string shown = queue.empty() ? "(the default)" : queue;
  if (!cupsQueue) return NotChecked("CUPS queue " + shown + ": this build does not talk to CUPS");
  const QueueAnswer answer = cupsQueue(queue);
  if (!answer.exists) return Wrong("CUPS queue " + shown + ": " + answer.why);
  return Ok("CUPS queue " + shown);
}

// The command is on PATH, and a spooler command's queue can take a job.
Finding PrinterCommand(const std::string& line, const std::string& pathEnv,
                       const QueueLookup& cupsQueue) {
  const std::size_t start = line.find_first_not_of(" \t");
  const std::string command = line.substr(start, line.find_first_of(" \t", start) - start);
  const std::optional<std::string> path = CommandOnPath(command, pathEnv);
  if (!path) return Wrong("command " + command + " not found on PATH");
  const std::optional<std::string> queue = SpoolerQueueOfCommand(line);
  if (!queue) return Ok("command " + *path + "; what it does with the printout is not tried");
  const Finding spooler = CupsQueue(*queue, cupsQueue);
  const std::string found = "command " + *path + ", " + spooler.text;
  return {spooler.verdict, found};
}

}  // namespace

Finding CheckTerminalSize(bool onTerminal, const std::optional<TerminalSize>& size) {
  if (!onTerminal) return NotChecked(kNotATerminal);
  if (!size)
    return Wrong("unknown: the terminal does not say its size (stty rows 25 cols 80 sets it)");
  const std::string shown = std::to_string(size->columns) + " x " + std::to_string(size->rows);
  if (size->columns < 80 || size->rows < 25)
    return Wrong(shown + " (columns x rows): the closing needs at least 80 x 25");
  return Ok(shown);
}

Finding CheckTerminalType(bool onTerminal, const std::string& startProblem, const std::string& term,
                          std::optional<int> colours) {
  if (!onTerminal) return NotChecked(kNotATerminal);
  if (!startProblem.empty()) return Wrong(startProblem);
  return Ok("TERM=" + term + (colours ? ", " + std::to_string(*colours) + " colours" : ""));
}

Finding CheckLocale(const std::string& localeName, bool loaded, const std::string& codeset) {
  const std::string name = localeName.empty() ? "C" : localeName;
  if (!loaded) return Wrong("locale " + name + " is not installed (see locale -a)");
  // The closing works in any locale; only its looks differ.
  if (codeset != "UTF-8")
    return Ok(name + ", " + codeset +
              ": not UTF-8, so the frame is drawn with the terminal's line-drawing characters "
              "and letters lose their accents; a UTF-8 locale such as C.UTF-8 shows them");
  return Ok(name + ", UTF-8");
}

Finding CheckSuiteProgram(const std::string& program, const fs::path& dataDir,
                          const std::string& pathEnv) {
  if (auto path = FindProgram(program, dataDir.string(), pathEnv)) return Ok(*path);
  return Wrong("not found: neither in " + dataDir.string() + " (as " + program + " or " + program +
               ".EXE, any letter case, executable) nor on PATH");
}

Finding CheckPrinter(const std::string& setting, const std::string& pathEnv,
                     const QueueLookup& cupsQueue) {
  PrinterDestination destination;
  try {
    destination = ParsePrinterDestination(setting);
  } catch (const std::invalid_argument& e) {
    return Wrong(e.what());
  }
  const std::string& target = destination.target;
  switch (destination.kind) {
    case PrinterKind::Path:
      return PrinterPath(target);
    case PrinterKind::Command:
      return PrinterCommand(target, pathEnv, cupsQueue);
    case PrinterKind::Pdf:
      return ReplacedFile(target, "PDF file");
    case PrinterKind::Cups:
    case PrinterKind::CupsRaw:
      return CupsQueue(target, cupsQueue);
  }
  return Wrong("FM_PRINTER=" + setting + " names no printer");
}

}  // namespace fm::check
