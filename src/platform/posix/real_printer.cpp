#include "platform/posix/real_printer.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "platform/dos_error.h"
#include "platform/pdf/pdf_renderer.h"
#include "platform/posix/printer_sink.h"
#include "platform/printer_destination.h"

namespace fm::posix {

namespace {

// Holds a job's bytes until the report is complete. Writes never fail, so
// the retry-without-doubling contract holds trivially; a failed delivery
// keeps the bytes for the next EndOfJob.
class SpooledPrinter : public Printer {
 public:
  void Write(std::string_view bytes) override { job_.append(bytes); }
  void EndOfJob() override {
    if (job_.empty()) return;
    Deliver(job_);
    job_.clear();
  }

 protected:
  virtual void Deliver(const std::string& job) = 0;

 private:
  std::string job_;
};

std::string PdfOf(const std::string& job) {
  try {
    return RenderPdfBytes(job);
  } catch (const std::runtime_error& e) {
    // A font missing from the machine: nothing a retry could mend, but the
    // user must hear that nothing came out.
    throw DosError(dos::kPrinterFault, std::string("render PDF: ") + e.what());
  }
}

class PdfFilePrinter : public SpooledPrinter {
 public:
  explicit PdfFilePrinter(std::filesystem::path path) : path_(std::move(path)) {}

 private:
  void Deliver(const std::string& job) override {
    const std::string pdf = PdfOf(job);
    // Written beside the file and renamed over it, so that a viewer never
    // sees half a document.
    const std::filesystem::path partial = path_.string() + ".part";
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail("open " + partial.string());
    std::size_t done = 0;
    while (done < pdf.size()) {
      const ssize_t n = ::write(fd, pdf.data() + done, pdf.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(partial.c_str());
        errno = err;
        Fail("write " + partial.string());
      }
      done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 || ::rename(partial.c_str(), path_.c_str()) != 0) {
      const int err = errno;
      ::unlink(partial.c_str());
      errno = err;
      Fail("write " + path_.string());
    }
  }

  // A file that cannot be written is a printer that cannot be reached.
  [[noreturn]] static void Fail(const std::string& what) {
    throw DosError(dos::kPrinterTimeout, what + ": " + std::strerror(errno));
  }

  std::filesystem::path path_;
};

// Holds SIGPIPE back while it lives: a print server that goes away in the
// middle of a job must be an error of the job, not the end of the closing.
// A SIGPIPE raised meanwhile is taken off the pending set; one that was
// already pending (someone else's) is left alone.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipeOnly_);
    sigaddset(&pipeOnly_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly_, &old_);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeHeld() {
    if (!wasPending_) {
      static const timespec kNoWait{0, 0};
      while (sigtimedwait(&pipeOnly_, nullptr, &kNoWait) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

 private:
  sigset_t pipeOnly_, old_;
  bool wasPending_ = false;
};

class CupsPrinter : public SpooledPrinter {
 public:
  CupsPrinter(std::string queue, bool asPdf, std::string title)
      : queue_(std::move(queue)), asPdf_(asPdf), title_(std::move(title)) {}

 private:
  void Deliver(const std::string& job) override {
    const std::string document = asPdf_ ? PdfOf(job) : job;
    const char* format = asPdf_ ? CUPS_FORMAT_PDF : CUPS_FORMAT_RAW;
    SigpipeHeld sigpipeHeld;
    // Asked first: after a failed job libcups says "No such file or
    // directory" alike for a missing queue and for a dead server.
    cups_dest_t* dest =
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue_.empty() ? nullptr : queue_.c_str(), nullptr);
    if (dest == nullptr)
      throw DosError(dos::kPrinterTimeout, "CUPS queue " + Name() + ": " + cupsLastErrorString());
    cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    int jobId = 0;
    std::string failure;
    if (cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest, info, &jobId, title_.c_str(), 0, nullptr) >
        IPP_STATUS_OK_CONFLICTING) {
      failure = "create job";
    } else if (cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest, info, jobId, title_.c_str(), format,
                                     0, nullptr, 1) != HTTP_STATUS_CONTINUE) {
      failure = "start document";
    } else {
      const bool written = cupsWriteRequestData(CUPS_HTTP_DEFAULT, document.data(),
                                                document.size()) == HTTP_STATUS_CONTINUE;
      // Finished even after a failed write, to end the request; the job is
      // then cancelled so that the retry's job is the only one.
      const bool finished =
          cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest, info) <= IPP_STATUS_OK_CONFLICTING;
      if (!written || !finished) failure = "send document";
    }
    if (!failure.empty()) {
      failure += ": " + std::string(cupsLastErrorString());
      if (jobId > 0) cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest, jobId);
    }
    cupsFreeDestInfo(info);
    cupsFreeDests(1, dest);
    if (!failure.empty())
      throw DosError(dos::kPrinterFault, "CUPS queue " + Name() + ": " + failure);
  }

  std::string Name() const { return queue_.empty() ? "(default)" : queue_; }

  std::string queue_;
  bool asPdf_;
  std::string title_;
};

// What a destination that cannot be used at all gives: every printout fails
// as a printer that is not there.
class UnusablePrinter : public Printer {
 public:
  explicit UnusablePrinter(std::string why) : why_(std::move(why)) {}
  void Write(std::string_view) override { throw DosError(dos::kPrinterTimeout, why_); }
  void EndOfJob() override { throw DosError(dos::kPrinterTimeout, why_); }

 private:
  std::string why_;
};

}  // namespace

std::unique_ptr<Printer> MakePrinter(const std::string& setting, const std::string& jobTitle,
                                     CommandOutputHandler onCommandOutput) {
  PrinterDestination destination;
  try {
    destination = ParsePrinterDestination(setting);
  } catch (const std::invalid_argument& e) {
    return std::make_unique<UnusablePrinter>(e.what());
  }
  switch (destination.kind) {
    case PrinterKind::Path:
      return std::make_unique<PrinterSink>(destination);
    case PrinterKind::Command:
      return std::make_unique<PrinterSink>(destination, PrinterSink::kDefaultTimeLimit,
                                           std::move(onCommandOutput));
    case PrinterKind::Pdf:
      return std::make_unique<PdfFilePrinter>(destination.target);
    case PrinterKind::Cups:
      return std::make_unique<CupsPrinter>(destination.target, true, jobTitle);
    case PrinterKind::CupsRaw:
      return std::make_unique<CupsPrinter>(destination.target, false, jobTitle);
  }
  return std::make_unique<UnusablePrinter>("FM_PRINTER=" + setting + " names no printer");
}

std::string CupsQueueProblem(const std::string& queue) {
  SigpipeHeld sigpipeHeld;
  cups_dest_t* dest =
      cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.empty() ? nullptr : queue.c_str(), nullptr);
  if (dest == nullptr) {
    const char* why = cupsLastErrorString();
    return why != nullptr && *why != '\0' ? why : "no such queue";
  }
  cupsFreeDests(1, dest);
  return "";
}

}  // namespace fm::posix
