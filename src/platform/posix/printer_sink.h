// The real printer of the path and command destinations
// (platform/printer_destination.h): a printer device or a file (bytes are
// appended), or a command that takes the printout on its standard input
// (`/bin/sh -c COMMAND`, e.g. "lp -o raw"). The destination is opened at the
// first write and closed at the end of each job. A file that does not exist
// is created, except under /dev: a device that is not there is a printer that
// is not connected.
//
// Failures are DosError 24 (no answer within the time limit, or the printer
// cannot be opened at all: "desconectada"), 25 (fault, off-line, or the
// command failed) or 27 (out of paper). Neither Linux printer driver times
// out by itself, so writes never block and the time limit is our own.
//
// A failing write may already have delivered a prefix of its bytes; they
// cannot be taken back. The sink remembers how many, and when the next Write
// begins with the same bytes (the error trap retrying) it skips them, so a
// retry neither loses nor doubles anything.
//
// A command is the job's one spooler: what it writes on its standard output
// and error never reaches the screen, and it has printed the job only when
// it took every byte and exited with status 0. Otherwise the job failed
// (25, with the exit status and what the command said), and the sink still
// holds the whole job: the retry, of Write or of EndOfJob, runs the command
// again and gives it the job from its first byte.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/printer.h"
#include "platform/printer_destination.h"

namespace fm::posix {

// What a printer command said during a job it printed, as one line of
// program text; called only when it said something.
using CommandOutputHandler = std::function<void(const std::string& said)>;

class PrinterSink : public Printer {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeLimit{10'000};

  // `destination` is of kind Path or Command. `timeLimit` is how long a
  // write may go without the printer taking a byte.
  explicit PrinterSink(PrinterDestination destination,
                       std::chrono::milliseconds timeLimit = kDefaultTimeLimit,
                       CommandOutputHandler onOutput = {});
  ~PrinterSink() override;
  PrinterSink(const PrinterSink&) = delete;
  PrinterSink& operator=(const PrinterSink&) = delete;

  void Write(std::string_view bytes) override;
  // Closes the destination; for a command this ends its input and waits for
  // it to finish, and a command that failed the job throws 25.
  void EndOfJob() override;

  // Bytes of the last failed write that reached the printer (0 after a write
  // that succeeded).
  std::size_t DeliveredOfFailedWrite() const { return failedDelivered_; }

 private:
  using Clock = std::chrono::steady_clock;

  bool IsCommand() const { return destination_.kind == PrinterKind::Command; }
  // The destination as messages name it: the path, or command "LINE".
  std::string Name() const;
  void Open();
  // Gives the running command the part of the job it has not had yet.
  void Replay(std::string_view bytes, std::size_t delivered, Clock::time_point& deadline);
  // One write of a part of `data`; how many bytes it took. A failure throws,
  // recording `bytes` and `delivered` of the caller's write.
  std::size_t SendSome(std::string_view data, Clock::time_point& deadline, std::string_view bytes,
                       std::size_t delivered);
  // Closes the destination; for a command, waits for it and returns why it
  // failed the job ("" when it exited with status 0), `said` what it wrote.
  std::string Close(std::string* said = nullptr);
  [[noreturn]] void Fail(int dosNumber, const std::string& why, std::string_view bytes,
                         std::size_t delivered);

  PrinterDestination destination_;
  std::chrono::milliseconds timeLimit_;
  CommandOutputHandler onOutput_;
  int fd_ = -1;
  pid_t child_ = -1;
  int output_ = -1;  // the command's standard output and error
  std::string failedBytes_;
  std::size_t failedDelivered_ = 0;
  // A command's job so far, and how much of it the running command has had.
  std::string job_;
  std::size_t sent_ = 0;
};

}  // namespace fm::posix
