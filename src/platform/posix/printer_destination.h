// The printer FM_PRINTER names. Beside the raw destinations of PrinterSink
// (a device or file path, "|command"), three that hold the printout until it
// is complete and deliver it whole at EndOfJob:
//
//   pdf:PATH        the printout as PDF pages, written to PATH (replaced)
//   cups:QUEUE      a PDF job to the CUPS queue QUEUE ("cups:" alone: the
//                   server's default queue)
//   cups-raw:QUEUE  the raw bytes as a job to QUEUE, for a real dot-matrix
//                   printer behind CUPS
//
// Because nothing leaves before EndOfJob, a failure there (DosError 24 when
// the queue or the print server cannot be found or the file cannot be
// written, 25 when the spooler refuses the job) has printed nothing, and the
// error trap's retry of EndOfJob submits the whole job once more.
#pragma once

#include <memory>
#include <string>

#include "platform/printer.h"

namespace fm::posix {

struct PrinterDestination {
  enum class Kind { Raw, Pdf, Cups, CupsRaw };
  Kind kind = Kind::Raw;
  // The path or "|command" for Raw, the PDF file for Pdf, the queue (empty
  // for the default queue) for Cups and CupsRaw.
  std::string target;

  bool operator==(const PrinterDestination&) const = default;
};

// FM_PRINTER, or "/dev/lp0" when it is not set or empty.
std::string PrinterSettingFromEnvironment();

// Reads an FM_PRINTER value; "" is the parallel port, /dev/lp0. A value that
// begins with a word and a colon ("pdf:", "cups:", "cups-raw:") names a kind
// of destination: the word is a letter followed by letters, digits, '-' or
// '_', before any '/'. So "./a:b" and "/tmp/x:y" are paths, while an
// unknown word ("bogus:thing", "PDF:x") is refused rather than taken for a
// file name. Throws std::invalid_argument, saying what PrinterSettingProblem
// says, for such a word and for "pdf:" without a path.
PrinterDestination ParsePrinterDestination(const std::string& destination);

// "" when an FM_PRINTER value names a destination; otherwise one line saying
// what is wrong with it and which forms are accepted, for the closing to
// refuse the value at its start and for --check to report it. Nothing is
// opened or looked up: a valid value may still name a printer that is not
// there.
std::string PrinterSettingProblem(const std::string& destination);

// The printer for an FM_PRINTER value. One that is refused (see above) gives
// a printer whose every job fails with DosError 24, saying why.
// `jobTitle` is the title of a spooler's job.
std::unique_ptr<Printer> MakePrinter(const std::string& destination,
                                     const std::string& jobTitle = "fmencmov");

// Why the CUPS queue (the server's default for "") cannot take a job: ""
// when it exists, else what the print server said.
std::string CupsQueueProblem(const std::string& queue);

}  // namespace fm::posix
