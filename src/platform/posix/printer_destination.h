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

// Reads an FM_PRINTER value; "" is the parallel port, /dev/lp0. Throws
// std::invalid_argument for "pdf:" without a path.
PrinterDestination ParsePrinterDestination(const std::string& destination);

// The printer for an FM_PRINTER value. One that cannot be used (see above)
// gives a printer whose every job fails with DosError 24, saying why.
// `jobTitle` is the title of a spooler's job.
std::unique_ptr<Printer> MakePrinter(const std::string& destination,
                                     const std::string& jobTitle = "fmencmov");

}  // namespace fm::posix
