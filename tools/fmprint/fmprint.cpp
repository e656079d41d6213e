// fmprint: the kept printouts of the closing, for the support technician.
// Run in the data directory. Each closing keeps its printer stream in
// RELAT\KEY.PRN (KEY the date key of the day closed, KEY-2, KEY-3 ... for
// the same day closed again); fmprint lists them, sends one to the printer
// again, converts one to PDF or shows one as text.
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
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/archive_names.h"
#include "format/date_key.h"
#include "platform/cp850.h"
#include "platform/dos_error.h"
#include "platform/kept_name.h"
#include "platform/pdf/pdf_renderer.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/real_printer.h"
#include "platform/printer_destination.h"
#include "reports/kept_copy.h"
#include "run.h"

namespace {

// Exit statuses, returned by main directly or through a Failure. The text in kExitStatus and some
// scripts' expectations depend on the numbers, so change them together with that text.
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

// The literal begins with a line break, which gives Help() its empty line after the usage lines;
// PrinterForms and kExitStatus begin the same way.
constexpr const char* kOptions =
    R"(
Run it in the data directory, where each closing keeps its printout in RELAT.
PRINTOUT is the date of a closed day (dd/mm/yy), its key (such as 1030215) or
the path of a file of printer bytes. A day closed more than once names its
last closing; dd/mm/yy-N or KEY-N names its Nth (as --list shows them).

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
  // Fills lines greedily, word by word, and collapses runs of white space on the way. With an
  // indent of 6 and a width of 78, a line holds up to 72 characters of text. Empty text gives an
  // empty result.
  std::string out, line;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    // The test for an empty line lets a word wider than the whole line stand on a line of its own,
    // unbroken, without an empty line before it.
    if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
      out += std::string(indent, ' ') + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  // The loop writes a line out only when the next word does not fit, so the last one is still
  // pending here.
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

// Thrown by the helpers and caught in main, which prints the message after "fmprint: " and exits
// with the status. It does not derive from std::exception, so the handlers for library errors in
// this code do not intercept it.
struct Failure {
  int status;
  std::string message;
};

// The folder constant is a name in the closing's DOS style; HostPath turns it into a path on this
// system, taken from the current directory.
std::filesystem::path KeptFolder() {
  fm::posix::PosixFileSystem files(std::filesystem::current_path(), "/");
  return files.HostPath(fm::kKeptCopyFolder);
}

std::vector<std::string> KeptFiles() {
  fm::posix::PosixFileSystem files(std::filesystem::current_path(), "/");
  return fm::FilesInFolder(files, fm::kKeptCopyFolder);
}

// A kept copy as the technician names it: the day, and for a day closed
// more than once the closing's number after it ("15/03/26-2").
std::string Named(const fm::KeptName& kept, bool dayClosedAgain) {
  const std::string day = fm::DateOfKey(kept.dateKey);
  return dayClosedAgain ? day + "-" + std::to_string(kept.closing) : day;
}

// Collects the kept copies, sorts them, and goes over them twice: once to find the widest name and
// once to print aligned columns.
int List() {
  const std::filesystem::path folder = KeptFolder();
  struct Kept {
    fm::KeptName name;
    std::filesystem::path path;
  };
  std::vector<Kept> kept;
  std::error_code ec;
  // With the error code a missing folder gives an empty range instead of an exception, so a
  // directory without any closing ends in the message below.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::optional<fm::KeptName> name =
        fm::ParseKeptFileName(entry.path().filename().string(), fm::kKeptCopyExtension);
    // Other files in the folder are passed over without a word: the name must parse, its key must
    // give a date, and the entry must be a regular file.
    if (name && !fm::DateOfKey(name->dateKey).empty() && entry.is_regular_file())
      kept.push_back({*name, entry.path()});
  }
  if (kept.empty()) {
    std::printf("No kept printouts in %s.\n", folder.string().c_str());
    // Nothing to list is a normal answer, not a failure, hence status 0.
    return 0;
  }
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.name > b.name; });
  // The closing's number is shown when several copies share a day, and also when the only copy
  // left is a later one. If just 1030215-2 remains, it is listed as 15/02/03-2 and not as the
  // plain date.
  auto closedAgain = [&](const fm::KeptName& name) {
    return std::count_if(kept.begin(), kept.end(),
                         [&](const Kept& k) { return k.name.dateKey == name.dateKey; }) > 1 ||
           name.closing > 1;
  };
  std::size_t width = 0;
  for (const Kept& k : kept) width = std::max(width, Named(k.name, closedAgain(k.name)).size());
  for (const Kept& k : kept) {
    // A size that cannot be read, for instance because the file has just been removed, is shown as
    // 0 bytes and the listing goes on.
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(k.path, sizeError);
    std::printf("%-*s  %s  %llu bytes\n", static_cast<int>(width),
                Named(k.name, closedAgain(k.name)).c_str(),
                std::filesystem::relative(k.path, std::filesystem::current_path()).string().c_str(),
                static_cast<unsigned long long>(sizeError ? 0 : size));
  }
  return 0;
}

std::filesystem::path KeptCopyPath(const std::string& stem) {
  fm::posix::PosixFileSystem files(std::filesystem::current_path(), "/");
  // The path is put together with a backslash because HostPath takes it in DOS form: the stem
  // 1030215-2 becomes RELAT\1030215-2.PRN before the conversion.
  return files.HostPath(std::string(fm::kKeptCopyFolder) + "\\" + stem + fm::kKeptCopyExtension);
}

constexpr const char* kMonthNames[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};

// Why the day of a date key is not on the calendar; "" when it is. The key's
// century digit places the two-digit year (00-49 in 2000-2049, 50-99 in
// 1950-1999); the calendar, leap years included, is the standard library's.
std::string NotACalendarDay(const std::string& key) {
  using namespace std::chrono;
  // Expects a key of seven digits, as found in a parsed name. For 1260431 the parts are 2026, 04
  // and 31, and the answer is "the days of April 2026 are 1 to 30".
  const year y{(key[0] == '1' ? 2000 : 1900) + std::stoi(key.substr(1, 2))};
  const month m{static_cast<unsigned>(std::stoi(key.substr(3, 2)))};
  const day d{static_cast<unsigned>(std::stoi(key.substr(5, 2)))};
  // This test must come before the month names are used: a month of 00 or 13 would index outside
  // the table.
  if (!m.ok()) return "there is no month " + key.substr(3, 2);
  // A day of 00 fails here too and gets the same message with the valid range.
  if (year_month_day{y, m, d}.ok()) return "";
  const unsigned last = static_cast<unsigned>(year_month_day_last{y, month_day_last{m}}.day());
  return "the days of " + std::string(kMonthNames[static_cast<unsigned>(m) - 1]) + " " +
         std::to_string(static_cast<int>(y)) + " are 1 to " + std::to_string(last);
}

// A date or a key names the kept copy of that day, its last closing unless
// a closing's number follows ("15/03/26-1"); anything else is a file path.
// The closing's date entry has no calendar, so a copy may be kept under a
// day the calendar lacks (31/04/26): it is found like any other, as --list
// shows it. Such a date without a copy is a wrong argument.
std::filesystem::path PrintoutPath(const std::string& argument) {
  // The names in the folder are passed along because a bare date stands for the last closing of
  // that day, which depends on what has been kept.
  const fm::KeptChoice choice = fm::ChooseKept(argument, KeptFiles(), fm::kKeptCopyExtension);
  // A file path is returned unchecked; ReadPrintout reports it if it cannot be read.
  if (!choice.isDay) return argument;
  const fm::KeptName kept = *fm::ParseKeptStem(choice.stem);
  const std::filesystem::path path = KeptCopyPath(choice.stem);
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    const std::string note = fm::KeptChoiceNote(choice, [](const std::string& stem) {
      return std::string(fm::kKeptCopyFolder) + "/" + stem + fm::kKeptCopyExtension;
    });
    // The note goes to the error stream so that it does not mix with a printout shown by --text on
    // standard output.
    if (!note.empty()) std::fprintf(stderr, "fmprint: %s\n", note.c_str());
    return path;
  }
  if (const std::string why = NotACalendarDay(kept.dateKey); !why.empty()) {
    std::string message = argument;
    // When the argument was a key, the date is added so the message can be understood: "1260431
    // (31/04/26) is not a date: ...".
    if (argument.starts_with(kept.dateKey)) message += " (" + fm::DateOfKey(kept.dateKey) + ")";
    throw Failure{kUsage, message + " is not a date: " + why};
  }
  throw Failure{kNoPrintout, "no printout kept for " + Named(kept, kept.closing > 1) + " (" +
                                 path.string() + " not found; run fmprint to list them)"};
}

std::string ReadPrintout(const std::filesystem::path& path) {
  std::error_code ec;
  // Directories are turned away by name, since opening one as a stream can succeed on POSIX
  // systems and fail only on reading.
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
  // There is no default label, so a compiler can warn when a new kind lacks a case. The return
  // after the switch covers a value outside the listed kinds.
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

// The setting is parsed before the printout is looked up, so a wrong FM_PRINTER is reported before
// anything is read or a printer is made. The parsed destination serves the closing message;
// MakePrinter receives the setting itself.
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
  // Declared before the printer because the callback holds a reference to it: locals are destroyed
  // in reverse order, so the string outlives the printer.
  std::string said;
  std::unique_ptr<fm::Printer> printer =
      fm::posix::MakePrinter(setting, "fmprint " + path.filename().string(),
                             [&said](const std::string& text) { said = text; });
  try {
    printer->Write(bytes);
    // Ending the job stays inside the try block, so an error reported only at this point also
    // exits with status 3 and the "Sent" line is not printed.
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
  // The printout is found and read before the output file is touched, so a wrong date leaves an
  // existing FILE as it was.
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
  // Written by length, since the text may contain percent signs or zero bytes that printf would
  // interpret.
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

// Returns the status so that main can report and leave in one statement. The full help goes to the
// error stream, which keeps standard output empty on a wrong call.
int Usage(const std::string& why) {
  std::fprintf(stderr, "fmprint: %s\n%s", why.c_str(), Help().c_str());
  return kUsage;
}

}  // namespace

// Each option is first matched in its valid form; those without arguments reach the shared message
// further down only when something follows them. A lone argument that is not an option is
// reprinted.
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
    // Anything else starting with a dash counts as an option, so a file with such a name has to be
    // given with a directory, as in ./-copy.
    if (first.starts_with("-")) return Usage("unknown option " + first);
    if (args.size() != 1) return Usage("give one printout to print");
    return Reprint(first);
  } catch (const Failure& f) {
    std::fprintf(stderr, "fmprint: %s\n", f.message.c_str());
    return f.status;
  }
}
