#include "support/installation_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "files/param_file.h"
#include "files/param_record.h"
#include "platform/cp850.h"
#include "platform/dos_pattern.h"
#include "platform/program_lookup.h"

namespace fm::check {

namespace fs = std::filesystem;

namespace {

Finding Ok(std::string text) {
  return {Verdict::kOk, std::move(text)};
}
Finding Wrong(std::string text) {
  return {Verdict::kWrong, std::move(text)};
}
Finding NotChecked(std::string text) {
  return {Verdict::kNotChecked, std::move(text)};
}

// Names in `dir` matching a DOS pattern, without regard to letter case, in
// name order; nullopt when the directory cannot be listed.
std::optional<std::vector<std::string>> NamesMatching(const fs::path& dir,
                                                      const std::string& pattern) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : it) {
    std::string name = entry.path().filename().string();
    if (MatchesDosPattern(name, pattern)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Join(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// Bytes of a file as the technician can read them: CP850 shown in UTF-8,
// control codes as "?".
std::string Shown(const std::string& cp850) {
  std::string printable = cp850;
  for (char& c : printable)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return Utf8FromCp850(printable);
}

std::string Size(std::uint64_t bytes) {
  char text[32];
  if (bytes < 1024 * 1024)
    std::snprintf(text, sizeof text, "%llu KB",
                  static_cast<unsigned long long>((bytes + 1023) / 1024));
  else if (bytes < 10ull * 1024 * 1024 * 1024)
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  else
    std::snprintf(text, sizeof text, "%.1f GB",
                  static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
  return text;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// dd/mm/yy, two digits each, a day 01..31 and a month 01..12: the closing
// compares months as text and computes the next date from these digits.
bool IsMovementDate(const std::string& date) {
  if (date.size() != 8 || date[2] != '/' || date[5] != '/') return false;
  for (int i : {0, 1, 3, 4, 6, 7})
    if (!IsDigit(date[i])) return false;
  const int day = (date[0] - '0') * 10 + (date[1] - '0');
  const int month = (date[3] - '0') * 10 + (date[4] - '0');
  return day >= 1 && day <= 31 && month >= 1 && month <= 12;
}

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

// A file the closing appends to (or creates): writable if it exists, else
// its directory lets a file be created.
Finding WritableFile(const std::string& path, const std::string& what) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Wrong(path + " is a directory");
    if (access(path.c_str(), W_OK) != 0)
      return Wrong(what + " " + path + " is not writable: " + std::strerror(errno));
    return Ok(what + " " + path + ", appended to");
  }
  const fs::path parent = fs::path(path).parent_path();
  const std::string dir = parent.empty() ? "." : parent.string();
  if (access(dir.c_str(), W_OK | X_OK) != 0)
    return Wrong("cannot create " + what + " " + path + ": directory " + dir + ": " +
                 std::strerror(errno));
  return Ok(what + " " + path + ", to be created");
}

Finding PrinterPath(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    // Nothing is created under /dev: a missing entry there is a printer that
    // is not plugged in or whose driver is not loaded.
    if (path.rfind("/dev/", 0) == 0) return Wrong("no printer device " + path);
    return WritableFile(path, "file");
  }
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return WritableFile(path, "file");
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

// The unescaped text of a mountinfo field (octal escapes for blanks and
// backslashes).
std::string Unescaped(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && IsDigit(field[i + 1]) &&
        IsDigit(field[i + 2]) && IsDigit(field[i + 3])) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

bool Contains(const fs::path& mountPoint, const fs::path& dir) {
  auto m = mountPoint.begin();
  auto d = dir.begin();
  for (; m != mountPoint.end(); ++m, ++d) {
    if (m->empty()) continue;  // a trailing separator
    if (d == dir.end() || *m != *d) return false;
  }
  return true;
}

struct Mount {
  std::string mountPoint, type, source;
  std::vector<std::string> options;  // per-mount and per-superblock
};

std::optional<Mount> MountHolding(const std::string& mountinfo, const fs::path& dir) {
  std::optional<Mount> best;
  std::size_t bestDepth = 0;
  std::istringstream lines(mountinfo);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string w; words >> w;) fields.push_back(w);
    // id parent major:minor root mount-point options [optional...] - type source super-options
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 6 || dash == fields.end() || fields.end() - dash < 3 ||
        dash - fields.begin() < 6)
      continue;
    Mount mount;
    mount.mountPoint = Unescaped(fields[4]);
    mount.type = *(dash + 1);
    mount.source = Unescaped(*(dash + 2));
    for (const std::string* list : {&fields[5], &*(dash + 3)}) {
      std::istringstream options(*list);
      for (std::string o; std::getline(options, o, ',');) mount.options.push_back(o);
    }
    const fs::path point(mount.mountPoint);
    if (!Contains(point, dir)) continue;
    const std::size_t depth = std::distance(point.begin(), point.end());
    // A later mount on the same point hides the earlier one.
    if (!best || depth >= bestDepth) {
      best = std::move(mount);
      bestDepth = depth;
    }
  }
  return best;
}

}  // namespace

std::string FormatLine(const CheckLine& line) {
  switch (line.finding.verdict) {
    case Verdict::kOk:
      return line.subject + ": ok" +
             (line.finding.text.empty() ? "" : " (" + line.finding.text + ")");
    case Verdict::kNotChecked:
      return line.subject + ": not checked (" + line.finding.text + ")";
    case Verdict::kWrong:
      break;
  }
  return line.subject + ": " + line.finding.text;
}

std::optional<int> ParseNameOffset(const std::string& text) {
  try {
    std::size_t used = 0;
    const int value = std::stoi(text, &used);
    if (used == text.size() && value >= -32768 && value <= 32767) return value;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

Finding CheckTerminalSize(const std::optional<TerminalSize>& size, const std::string& source) {
  if (!size)
    return Wrong("unknown: standard output is not a terminal and LINES/COLUMNS are not set");
  const std::string shown = std::to_string(size->columns) + " x " + std::to_string(size->rows);
  if (size->columns < 80 || size->rows < 25)
    return Wrong(shown + " (columns x rows, from " + source +
                 "): the closing needs at least 80 x 25");
  return Ok(shown);
}

Finding CheckTerminalColours(const std::string& term, std::optional<int> colours) {
  if (term.empty()) return Wrong("TERM is not set");
  if (!colours)
    return Wrong("no terminfo entry for TERM=" + term + " (package ncurses-term has more)");
  if (*colours < 8)
    return Wrong("TERM=" + term + " has " + std::to_string(std::max(*colours, 0)) +
                 " colours: the closing needs 8");
  return Ok("TERM=" + term + ", " + std::to_string(*colours) + " colours");
}

Finding CheckLocale(const std::string& localeName, bool loaded, const std::string& codeset) {
  const std::string name = localeName.empty() ? "C" : localeName;
  if (!loaded) return Wrong("locale " + name + " is not installed (see locale -a)");
  if (codeset != "UTF-8")
    return Wrong("locale " + name + " uses " + codeset +
                 ", not UTF-8: set LANG to a UTF-8 locale such as C.UTF-8");
  return Ok(name + ", UTF-8");
}

Finding CheckParameterFile(const fs::path& dataDir, const std::string& nameOffset) {
  std::optional<int> offset = kShopNameOffset;
  if (!nameOffset.empty()) offset = ParseNameOffset(nameOffset);
  if (!offset)
    return Wrong("FM_NAME_OFFSET=" + nameOffset + " is not a whole number from -32768 to 32767");

  const auto names = NamesMatching(dataDir, "FMPARAM.ARQ");
  if (!names) return Wrong("the data directory " + dataDir.string() + " cannot be read");
  if (names->empty()) return Wrong("FMPARAM.ARQ not found in " + dataDir.string());
  const fs::path path = dataDir / names->front();

  std::ifstream in(path, std::ios::binary);
  if (!in) return Wrong(names->front() + " cannot be read: " + std::strerror(errno));
  std::vector<std::uint8_t> bytes(ParamRecord::kLength);
  in.read(reinterpret_cast<char*>(bytes.data()), ParamRecord::kLength);
  const auto got = in.gcount();
  if (got < ParamRecord::kLength)
    return Wrong(names->front() + " holds " + std::to_string(got) +
                 " bytes, less than one 500-byte record");

  const ParamRecord record = ParamRecord::Decode(bytes);
  const std::string offsetText =
      "FM_NAME_OFFSET " + std::to_string(*offset) + (nameOffset.empty() ? " (the default)" : "");
  const std::optional<std::string> name = DecodeShopName(record.StoredShopName, *offset);
  if (!name) return Wrong("the shop name does not decode with " + offsetText);
  // A wrong offset usually still decodes, but turns the blanks that pad the
  // name into control codes.
  if (std::any_of(name->begin(), name->end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return Wrong("the shop name decodes to control codes with " + offsetText + " (\"" +
                 Shown(*name) + "\"): the offset is probably wrong");
  if (!IsMovementDate(record.MovementDate))
    return Wrong("the movement date \"" + Shown(record.MovementDate) + "\" is not dd/mm/yy");

  std::string shownName = Shown(*name);
  shownName.erase(shownName.find_last_not_of(' ') + 1);
  return Ok(shownName + ", movement date " + record.MovementDate);
}

Finding CheckInterruptedMaintenance(const fs::path& dataDir) {
  const auto names = NamesMatching(dataDir, "*.ANT");
  if (!names) return Wrong("the data directory " + dataDir.string() + " cannot be read");
  if (!names->empty())
    return Wrong(Join(*names) +
                 " left by an interrupted maintenance block the closing: restore from "
                 "FMENCMOV.BKP and the .ANT copies first");
  return Ok("no .ANT file");
}

Finding CheckFrontEndFolder(const std::string& driveRoot) {
  const auto names = NamesMatching(driveRoot, "FRENTE");
  if (!names) return Wrong("FM_DRIVE_ROOT=" + driveRoot + " is not a readable directory");
  for (const std::string& name : *names) {
    std::error_code ec;
    const fs::path path = fs::path(driveRoot) / name;
    if (fs::is_directory(path, ec)) return Ok(path.string());
  }
  return Wrong("no FRENTE folder under FM_DRIVE_ROOT=" + driveRoot);
}

Finding CheckSuiteProgram(const std::string& program, const fs::path& dataDir,
                          const std::string& pathEnv) {
  if (auto path = FindProgram(program, dataDir.string(), pathEnv)) return Ok(*path);
  return Wrong("not found: neither in " + dataDir.string() + " (as " + program + " or " + program +
               ".EXE, any letter case, executable) nor on PATH");
}

Finding CheckPrinter(const std::string& destination, const std::string& pathEnv,
                     const QueueLookup& cupsQueue, const std::string& settingProblem) {
  if (!settingProblem.empty()) return Wrong(settingProblem);
  if (destination.empty()) return Wrong("FM_PRINTER names no destination");
  if (destination[0] == '|') {
    const std::string line = destination.substr(1);
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return Wrong("FM_PRINTER=| names no command");
    const std::string command = line.substr(start, line.find_first_of(" \t", start) - start);
    if (auto path = CommandOnPath(command, pathEnv)) return Ok("command " + *path);
    return Wrong("command " + command + " not found on PATH");
  }
  if (destination.rfind("pdf:", 0) == 0) {
    const std::string file = destination.substr(4);
    if (file.empty()) return Wrong("FM_PRINTER=pdf: names no file");
    return WritableFile(file, "PDF file");
  }
  for (const std::string prefix : {"cups:", "cups-raw:"}) {
    if (destination.rfind(prefix, 0) != 0) continue;
    const std::string queue = destination.substr(prefix.size());
    // No name is the print server's default queue.
    const std::string shown = queue.empty() ? "(the default)" : queue;
    if (!cupsQueue) return NotChecked("CUPS queue " + shown + ": this build does not talk to CUPS");
    const QueueAnswer answer = cupsQueue(queue);
    if (!answer.exists) return Wrong("CUPS queue " + shown + ": " + answer.why);
    return Ok("CUPS queue " + shown);
  }
  return PrinterPath(destination);
}

Finding CheckDiskSpace(const fs::path& dataDir, std::optional<std::uint64_t> availableBytes) {
  std::uint64_t total = 0;
  for (const char* pattern : {"*.ARQ", "*.AMV"}) {
    const auto names = NamesMatching(dataDir, pattern);
    if (!names) return Wrong("the data directory " + dataDir.string() + " cannot be read");
    for (const std::string& name : *names) {
      std::error_code ec;
      const std::uintmax_t size = fs::file_size(dataDir / name, ec);
      if (!ec) total += size;
    }
  }
  if (!availableBytes) return Wrong("the free space of " + dataDir.string() + " cannot be read");
  const std::string shown = Size(*availableBytes) + " free, needs twice the " + Size(total) +
                            " of the *.ARQ and *.AMV files";
  if (*availableBytes < 2 * total) return Wrong(shown);
  return Ok(shown);
}

Finding CheckNetworkLocks(const std::string& mountinfo, const fs::path& dir) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(fs::absolute(dir, ec), ec);
  if (ec) canonical = dir;
  const std::optional<Mount> mount = MountHolding(mountinfo, canonical);
  if (!mount) return NotChecked("no mount in /proc/self/mountinfo holds " + canonical.string());

  std::vector<std::string> lockOff;
  if (mount->type == "cifs" || mount->type == "smb3")
    lockOff = {"nobrl", "nolock"};
  else if (mount->type == "nfs" || mount->type == "nfs4")
    lockOff = {"nolock", "local_lock=all", "local_lock=posix"};
  for (const std::string& option : lockOff) {
    if (std::find(mount->options.begin(), mount->options.end(), option) == mount->options.end())
      continue;
    return Wrong(mount->mountPoint + " is " + mount->type + " from " + mount->source +
                 " mounted with " + option +
                 ": the other PCs never see the closing's locks; remount it without " + option);
  }
  return Ok(mount->type + " on " + mount->mountPoint);
}

std::vector<CheckLine> CheckInstallation(const Facts& facts) {
  return {
      {"terminal size", CheckTerminalSize(facts.terminalSize, facts.terminalSizeSource)},
      {"terminal colours", CheckTerminalColours(facts.term, facts.colours)},
      {"locale", CheckLocale(facts.localeName, facts.localeLoaded, facts.codeset)},
      {"parameter file", CheckParameterFile(facts.dataDir, facts.nameOffset)},
      {"interrupted maintenance", CheckInterruptedMaintenance(facts.dataDir)},
      {"front end folder", CheckFrontEndFolder(facts.driveRoot)},
      {"ZEDAZO", CheckSuiteProgram("ZEDAZO", facts.dataDir, facts.path)},
      {"FMBACKUP", CheckSuiteProgram("FMBACKUP", facts.dataDir, facts.path)},
      {"printer", CheckPrinter(facts.printer, facts.path, facts.cupsQueue, facts.printerProblem)},
      {"disk space", CheckDiskSpace(facts.dataDir, facts.availableBytes)},
      {"file locks", CheckNetworkLocks(facts.mountinfo, facts.dataDir)},
  };
}

int ReportInstallation(const Facts& facts, std::FILE* out) {
  bool allOk = true;
  for (const CheckLine& line : CheckInstallation(facts)) {
    std::fprintf(out, "%s\n", FormatLine(line).c_str());
    allOk = allOk && line.finding.ok();
  }
  return allOk ? 0 : 1;
}

}  // namespace fm::check
