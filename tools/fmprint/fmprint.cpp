// fmprint: the kept printouts of the closing, for the support technician.
// Run in the data directory. Each closing keeps its printer stream in
// RELAT\KEY.PRN (KEY the date key of the day closed); fmprint lists them,
// sends one to the printer again, converts one to PDF or shows one as text.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "format/date_key.h"
#include "platform/cp850.h"
#include "platform/dos_error.h"
#include "platform/pdf/pdf_renderer.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/real_printer.h"
#include "platform/printer_destination.h"
#include "reports/kept_copy.h"
#include "run.h"

namespace {

constexpr int kUsage = 2;
constexpr int kNoPrintout = 1;
constexpr int kOutputFailed = 3;

// The usage lines are the SYNOPSIS of man/fmprint.1, form for form.
constexpr const char* kUsageLines =
    R"(usage: fmprint [--list]
       fmprint [--reprint] PRINTOUT
       fmprint --pdf FILE PRINTOUT
       fmprint --text PRINTOUT
       fmprint --version
       fmprint --help
)";

constexpr const char* kOptions =
    R"(
Run it in the data directory, where each closing keeps its printout in RELAT.
PRINTOUT is the date of a closed day (dd/mm/yy), its key (such as 1030215) or
the path of a file of printer bytes.

  --list      list the kept printouts, newest first (also with no argument)
  --reprint   send PRINTOUT to the printer FM_PRINTER names, as the closing
              sent it (also with PRINTOUT alone)
  --pdf       write PRINTOUT as PDF pages into FILE (replaced)
  --text      show PRINTOUT as text: bold in ANSI bold (less -R), each page
              after the first under a line "~~~ page N ~~~"
  --version   show the version
  --help      show this text
)";

constexpr const char* kExitStatus =
    R"(
Exit status: 0 done, 1 the printout is missing or unreadable, 2 wrong
arguments (a date not on the calendar that no kept printout carries too)
or a wrong FM_PRINTER, 3 the printer or the output file failed (a printer
command that exits with a status other than 0 too).
)";

// `text` in lines of at most `width` columns, each after `indent` blanks.
std::string Wrapped(const std::string& text, std::size_t indent, std::size_t width) {
  std::string out, line;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
      out += std::string(indent, ' ') + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
  return out;
}

// The destinations FM_PRINTER may name, one paragraph each, from the one
// table of them.
std::string PrinterForms() {
  std::string text = std::string("\nFM_PRINTER is one of (default ") + fm::kDefaultPrinter + "):\n";
  for (const fm::PrinterForm& form : fm::kPrinterForms)
    text += "  " + std::string(form.form) + "\n" + Wrapped(std::string(form.meaning), 6, 78);
  return text;
}

std::string Help() {
  return std::string(kUsageLines) + kOptions + PrinterForms() + kExitStatus;
}

struct Failure {
  int status;
  std::string message;
};

std::filesystem::path KeptFolder() {
  fm::posix::PosixFileSystem files(std::filesystem::current_path(), "/");
  return files.HostPath(fm::kKeptCopyFolder);
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The key of a kept copy's file name; "" for any other file.
std::string KeyOfFileName(const std::string& name) {
  const std::string upper = Upper(name);
  const std::string extension = fm::kKeptCopyExtension;
  if (upper.size() != 7 + extension.size() || upper.substr(7) != extension) return "";
  const std::string key = upper.substr(0, 7);
  return fm::DateOfKey(key).empty() ? "" : key;
}

int List() {
  const std::filesystem::path folder = KeptFolder();
  std::vector<std::pair<std::string, std::filesystem::path>> kept;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string key = KeyOfFileName(entry.path().filename().string());
    if (!key.empty() && entry.is_regular_file()) kept.emplace_back(key, entry.path());
  }
  if (kept.empty()) {
    std::printf("No kept printouts in %s.\n", folder.string().c_str());
    return 0;
  }
  std::sort(kept.begin(), kept.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [key, path] : kept) {
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(path, sizeError);
    std::printf("%s  %s  %llu bytes\n", fm::DateOfKey(key).c_str(),
                std::filesystem::relative(path, std::filesystem::current_path()).string().c_str(),
                static_cast<unsigned long long>(sizeError ? 0 : size));
  }
  return 0;
}

std::filesystem::path KeptCopyPath(const std::string& key) {
  fm::posix::PosixFileSystem files(std::filesystem::current_path(), "/");
  return files.HostPath(std::string(fm::kKeptCopyFolder) + "\\" + key + fm::kKeptCopyExtension);
}

constexpr const char* kMonthNames[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};

// Why the day of a date key is not on the calendar; "" when it is. The key's
// century digit places the two-digit year (00-49 in 2000-2049, 50-99 in
// 1950-1999); the calendar, leap years included, is the standard library's.
std::string NotACalendarDay(const std::string& key) {
  using namespace std::chrono;
  const year y{(key[0] == '1' ? 2000 : 1900) + std::stoi(key.substr(1, 2))};
  const month m{static_cast<unsigned>(std::stoi(key.substr(3, 2)))};
  const day d{static_cast<unsigned>(std::stoi(key.substr(5, 2)))};
  if (!m.ok()) return "there is no month " + key.substr(3, 2);
  if (year_month_day{y, m, d}.ok()) return "";
  const unsigned last = static_cast<unsigned>(year_month_day_last{y, month_day_last{m}}.day());
  return "the days of " + std::string(kMonthNames[static_cast<unsigned>(m) - 1]) + " " +
         std::to_string(static_cast<int>(y)) + " are 1 to " + std::to_string(last);
}

// A date or a key names the kept copy of that day; anything else is a file
// path. The closing's date entry has no calendar, so a copy may be kept under
// a day the calendar lacks (31/04/26): it is found like any other, as --list
// shows it. Such a date without a copy is a wrong argument.
std::filesystem::path PrintoutPath(const std::string& argument) {
  std::string key = fm::DateKey(argument);
  if (key.empty() && !fm::DateOfKey(argument).empty()) key = argument;
  if (key.empty()) return argument;
  const std::filesystem::path path = KeptCopyPath(key);
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return path;
  if (const std::string why = NotACalendarDay(key); !why.empty()) {
    std::string message = argument;
    if (argument == key) message += " (" + fm::DateOfKey(key) + ")";
    throw Failure{kUsage, message + " is not a date: " + why};
  }
  throw Failure{kNoPrintout, "no printout kept for " + fm::DateOfKey(key) + " (" + path.string() +
                                 " not found; run fmprint to list them)"};
}

std::string ReadPrintout(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    throw Failure{kNoPrintout, "cannot read printout " + path.string() + ": is a directory"};
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw Failure{kNoPrintout,
                  "cannot read printout " + path.string() + ": " + std::strerror(errno)};
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) throw Failure{kNoPrintout, "cannot read printout " + path.string()};
  return bytes;
}

// Where a reprint went, as its last line says.
std::string WhereItWent(const fm::PrinterDestination& destination) {
  switch (destination.kind) {
    case fm::PrinterKind::Path:
      return destination.target;
    case fm::PrinterKind::Command:
      return "the printer command \"" + destination.target + "\"";
    case fm::PrinterKind::Pdf:
      return "the PDF file " + destination.target;
    case fm::PrinterKind::Cups:
    case fm::PrinterKind::CupsRaw:
      return "the CUPS queue " +
             (destination.target.empty() ? "(the default)" : destination.target);
  }
  return destination.target;
}

int Reprint(const std::string& argument) {
  const std::string setting = fm::PrinterSettingFromEnvironment();
  fm::PrinterDestination destination;
  try {
    destination = fm::ParsePrinterDestination(setting);
  } catch (const std::invalid_argument& e) {
    throw Failure{kUsage, e.what()};
  }
  const std::filesystem::path path = PrintoutPath(argument);
  const std::string bytes = ReadPrintout(path);
  std::string said;
  std::unique_ptr<fm::Printer> printer =
      fm::posix::MakePrinter(setting, "fmprint " + path.filename().string(),
                             [&said](const std::string& text) { said = text; });
  try {
    printer->Write(bytes);
    printer->EndOfJob();
  } catch (const fm::DosError& e) {
    throw Failure{kOutputFailed, "printer " + setting + " failed (error " +
                                     std::to_string(e.number) +
                                     "): " + fm::Utf8FromCp850(e.what())};
  }
  std::printf("Sent %s (%zu bytes) to %s.\n", path.string().c_str(), bytes.size(),
              WhereItWent(destination).c_str());
  if (!said.empty()) std::printf("It said: %s\n", fm::Utf8FromCp850(said).c_str());
  return 0;
}

int ToPdf(const std::string& out, const std::string& argument) {
  const std::string bytes = ReadPrintout(PrintoutPath(argument));
  try {
    fm::RenderPdf(fm::LayOutPrinterStream(bytes), out);
  } catch (const std::runtime_error& e) {
    throw Failure{kOutputFailed, std::string("cannot write PDF: ") + e.what()};
  }
  return 0;
}

int ToText(const std::string& argument) {
  const std::string bytes = ReadPrintout(PrintoutPath(argument));
  const std::string text = fm::RenderText(fm::LayOutPrinterStream(bytes), true);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int Usage(const std::string& why) {
  std::fprintf(stderr, "fmprint: %s\n%s", why.c_str(), Help().c_str());
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string first = args.empty() ? "" : args[0];
  try {
    if (args.empty() || (first == "--list" && args.size() == 1)) return List();
    if ((first == "--help" || first == "-h") && args.size() == 1) {
      std::fputs(Help().c_str(), stdout);
      return 0;
    }
    if (first == "--version" && args.size() == 1) {
      std::printf("fmprint %s\n", FM_VERSION);
      return 0;
    }
    if (first == "--pdf") {
      if (args.size() != 3) return Usage("--pdf takes an output file and a printout");
      return ToPdf(args[1], args[2]);
    }
    if (first == "--text") {
      if (args.size() != 2) return Usage("--text takes one printout");
      return ToText(args[1]);
    }
    if (first == "--reprint") {
      if (args.size() != 2) return Usage("--reprint takes one printout");
      return Reprint(args[1]);
    }
    if (first == "--list" || first == "--help" || first == "-h" || first == "--version")
      return Usage(first + " takes no argument");
    if (first.starts_with("-")) return Usage("unknown option " + first);
    if (args.size() != 1) return Usage("give one printout to print");
    return Reprint(first);
  } catch (const Failure& f) {
    std::fprintf(stderr, "fmprint: %s\n", f.message.c_str());
    return f.status;
  }
}
