// What FM_PRINTER names: the one reading of the setting, shared by the real
// printer (posix/real_printer.h), --check and fmprint. Each kind of
// destination has one entry in kPrinterForms, and each of those users
// switches on PrinterKind, so that a new kind is a compile error wherever it
// is not handled yet. The README, both manual pages and fmprint --help list
// the same forms (a test holds them to this table).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fm {

enum class PrinterKind { Path, Command, Pdf, Cups, CupsRaw };

struct PrinterForm {
  PrinterKind kind;
  // What a value of this kind begins with ("" for a path).
  std::string_view prefix;
  // The form as the documents write it.
  std::string_view form;
  // Where the printout goes, as the documents and --help say it.
  std::string_view meaning;
};

inline constexpr PrinterForm kPrinterForms[] = {
    {PrinterKind::Path, "", "PATH",
     "a printer device or a file, bytes appended as they are printed (nothing is created under "
     "/dev)"},
    {PrinterKind::Command, "|", "|COMMAND",
     "into the standard input of /bin/sh -c COMMAND (an exit status other than 0 is a printer "
     "fault)"},
    {PrinterKind::Pdf, "pdf:", "pdf:PATH",
     "as PDF pages to the file PATH, replaced by each printout"},
    {PrinterKind::Cups, "cups:", "cups:QUEUE",
     "as a PDF job to the CUPS queue QUEUE (cups: alone is the default queue)"},
    {PrinterKind::CupsRaw, "cups-raw:", "cups-raw:QUEUE",
     "the raw bytes as a job to QUEUE, for a real dot-matrix printer behind CUPS"},
};

// The parallel port, when FM_PRINTER is unset or empty.
inline constexpr const char* kDefaultPrinter = "/dev/lp0";

struct PrinterDestination {
  PrinterKind kind = PrinterKind::Path;
  // The path for Path and Pdf, the command line (after the '|') for
  // Command, the queue (empty for the server's default) for Cups and CupsRaw.
  std::string target;

  bool operator==(const PrinterDestination&) const = default;
};

// FM_PRINTER, or kDefaultPrinter when it is not set or empty.
std::string PrinterSettingFromEnvironment();

// Reads an FM_PRINTER value; "" is kDefaultPrinter. A value that begins
// with '|' is a command. One that begins with a word and a colon ("pdf:",
// "cups:", "cups-raw:") names a kind of destination: the word is a letter
// followed by letters, digits, '-' or '_', before any '/'. So "./a:b" and
// "/tmp/x:y" are paths, while an unknown word ("bogus:thing", "PDF:x") is
// refused rather than taken for a file name. Throws std::invalid_argument,
// saying what PrinterSettingProblem says, for such a word, for "pdf:"
// without a path and for a '|' without a command.
PrinterDestination ParsePrinterDestination(const std::string& setting);

// "" when an FM_PRINTER value names a destination; otherwise one line saying
// what is wrong with it and which forms are accepted, for the closing to
// refuse the value at its start and for --check to report it. Nothing is
// opened or looked up: a valid value may still name a printer that is not
// there.
std::string PrinterSettingProblem(const std::string& setting);

// Whether a destination path lies under /dev (relative paths and ".." are
// resolved against the working directory): there a missing entry is a
// printer that is not plugged in or whose driver is not loaded, and nothing
// is ever created.
bool IsDevicePath(const std::string& path);

// The forms of kPrinterForms in one line: "PATH, |COMMAND, ... or
// cups-raw:QUEUE".
std::string PrinterFormsText();

// The CUPS queue a printer command hands its input to, where the command
// line says it plainly: an `lp` with -d QUEUE (or `lpr` with -P QUEUE), or
// without it the default queue (""). nullopt for any other command, for one
// that names its own print server (-h), and for a line with anything a shell
// would expand or join (quotes, $, ;, |, &, redirections ...).
std::optional<std::string> SpoolerQueueOfCommand(const std::string& command);

}  // namespace fm
