#include "platform/posix/printer_destination.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/dos_error.h"
#include "platform/pdf/pdf_renderer.h"
#include "platform/posix/printer_sink.h"

namespace fm::posix {

namespace {

constexpr const char* kDefaultDevice = "/dev/lp0";

constexpr const char* kAcceptedForms =
    "a device or file path (/dev/lp0, ./impressora.prn), |COMMAND, pdf:PATH, cups:QUEUE or "
    "cups-raw:QUEUE";

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The words that name a kind of destination, as FM_PRINTER spells them.
struct KindName {
  const char* word;
  PrinterDestination::Kind kind;
};
constexpr KindName kKindNames[] = {
    {"pdf", PrinterDestination::Kind::Pdf},
    {"cups", PrinterDestination::Kind::Cups},
    {"cups-raw", PrinterDestination::Kind::CupsRaw},
};

const KindName* FindKind(const std::string& word) {
  for (const KindName& name : kKindNames)
    if (word == name.word) return &name;
  return nullptr;
}

// The word of a "word:rest" value: a letter, then letters, digits, '-' or
// '_', then the colon. A '/', a '.', a blank or a '|' before the first colon
// makes the value a path or a command.
std::optional<std::string> KindWord(const std::string& destination) {
  const std::size_t colon = destination.find(':');
  if (colon == std::string::npos || colon == 0 || !IsLetter(destination[0])) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = destination[i];
    if (!IsLetter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '_') return std::nullopt;
  }
  return destination.substr(0, colon);
}

[[noreturn]] void Refuse(const std::string& destination, const std::string& why) {
  throw std::invalid_argument("FM_PRINTER=" + destination + " " + why + "; the forms are " +
                              kAcceptedForms);
}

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

std::string PrinterSettingFromEnvironment() {
  const char* value = std::getenv("FM_PRINTER");
  return value != nullptr && *value != '\0' ? value : kDefaultDevice;
}

PrinterDestination ParsePrinterDestination(const std::string& destination) {
  const std::optional<std::string> kind = KindWord(destination);
  if (!kind)
    return {PrinterDestination::Kind::Raw, destination.empty() ? kDefaultDevice : destination};
  const std::string rest = destination.substr(kind->size() + 1);
  if (const KindName* known = FindKind(*kind)) {
    if (known->kind == PrinterDestination::Kind::Pdf && rest.empty())
      Refuse(destination, "names no PDF file");
    return {known->kind, rest};
  }
  std::string why = "names an unknown kind of printer \"" + *kind + ":\"";
  if (FindKind(Lower(*kind))) why += " (the kinds are written in lower case)";
  Refuse(destination,
         why + "; a file whose name holds a ':' is given with a '/' (./" + destination + ")");
}

std::string PrinterSettingProblem(const std::string& destination) {
  try {
    ParsePrinterDestination(destination);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

std::unique_ptr<Printer> MakePrinter(const std::string& destination, const std::string& jobTitle) {
  PrinterDestination parsed;
  try {
    parsed = ParsePrinterDestination(destination);
  } catch (const std::invalid_argument& e) {
    return std::make_unique<UnusablePrinter>(e.what());
  }
  switch (parsed.kind) {
    case PrinterDestination::Kind::Pdf:
      return std::make_unique<PdfFilePrinter>(parsed.target);
    case PrinterDestination::Kind::Cups:
      return std::make_unique<CupsPrinter>(parsed.target, true, jobTitle);
    case PrinterDestination::Kind::CupsRaw:
      return std::make_unique<CupsPrinter>(parsed.target, false, jobTitle);
    case PrinterDestination::Kind::Raw:
      break;
  }
  return std::make_unique<PrinterSink>(parsed.target);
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
