// The real printer for each kind of FM_PRINTER destination
// (platform/printer_destination.h). A path or a command is a PrinterSink
// (printer_sink.h). Three kinds hold the printout until it is complete and
// deliver it whole at EndOfJob:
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

#include "platform/posix/printer_sink.h"
#include "platform/printer.h"

namespace fm::posix {

// The printer for an FM_PRINTER value. One that is refused
// (PrinterSettingProblem) gives a printer whose every job fails with
// DosError 24, saying why. `jobTitle` is the title of a spooler's job;
// `onCommandOutput` hears what a printer command said (PrinterSink).
std::unique_ptr<Printer> MakePrinter(const std::string& setting,
                                     const std::string& jobTitle = "fmencmov",
                                     CommandOutputHandler onCommandOutput = {});

// Why the CUPS queue (the server's default for "") cannot take a job: ""
// when it exists, else what the print server said.
std::string CupsQueueProblem(const std::string& queue);

}  // namespace fm::posix
