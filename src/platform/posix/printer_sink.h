// The real printer: the destination FM_PRINTER names, either a path (a
// printer device or a file; bytes are appended) or "|command" (a pipe into
// `/bin/sh -c command`, e.g. "|lp -o raw"). The destination is opened at the
// first write and closed at the end of each job. A file that does not exist
// is created, except under /dev: a device that is not there is a printer that
// is not connected.
//
// Failures are DosError 24 (no answer within the time limit, or the printer
// cannot be opened at all: "desconectada"), 25 (fault, off-line, or the
// command has gone) or 27 (out of paper). Neither Linux printer driver times
// out by itself, so writes never block and the time limit is our own.
//
// A failing write may already have delivered a prefix of its bytes; they
// cannot be taken back. The sink remembers how many, and when the next Write
// begins with the same bytes (the error trap retrying) it skips them, so a
// retry neither loses nor doubles anything.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/printer.h"

namespace fm::posix {

// Whether a destination path lies under /dev (relative paths and ".." are
// resolved against the working directory): there a missing entry is a
// printer that is not plugged in or whose driver is not loaded, and nothing
// is ever created.
bool IsDevicePath(const std::string& path);

class PrinterSink : public Printer {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeLimit{10'000};

  // `timeLimit` is how long a write may go without the printer taking a byte.
  explicit PrinterSink(std::string destination,
                       std::chrono::milliseconds timeLimit = kDefaultTimeLimit);
  ~PrinterSink() override;
  PrinterSink(const PrinterSink&) = delete;
  PrinterSink& operator=(const PrinterSink&) = delete;

  void Write(std::string_view bytes) override;
  // Closes the destination; for a command this ends its input and waits for
  // it to finish (its exit status is not looked at).
  void EndOfJob() override;

  // Bytes of the last failed write that reached the printer (0 after a write
  // that succeeded).
  std::size_t DeliveredOfFailedWrite() const { return failedDelivered_; }

 private:
  bool IsCommand() const { return !destination_.empty() && destination_[0] == '|'; }
  void Open();
  void Close();
  [[noreturn]] void Fail(int dosNumber, const std::string& why, std::string_view bytes,
                         std::size_t delivered);

  std::string destination_;
  std::chrono::milliseconds timeLimit_;
  int fd_ = -1;
  pid_t child_ = -1;
  std::string failedBytes_;
  std::size_t failedDelivered_ = 0;
};

}  // namespace fm::posix
