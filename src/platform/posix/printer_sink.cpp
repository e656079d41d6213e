#include "platform/posix/printer_sink.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/cp850.h"
#include "platform/dos_error.h"
#include "platform/posix/errno_map.h"

extern char** environ;

namespace fm::posix {

namespace {

// write() with SIGPIPE held back: a command that has gone must give EPIPE
// (error 25), not end the closing. A SIGPIPE raised here is taken off the
// pending set before the old mask returns; one that was already pending
// (someone else's) is left alone.
ssize_t WriteWithoutSigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipeOnly, old;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
  sigset_t pending;
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;

  ssize_t n = write(fd, data, size);
  const int err = errno;
  if (n < 0 && err == EPIPE && !wasPending) {
    static const timespec kNoWait{0, 0};
    while (sigtimedwait(&pipeOnly, nullptr, &kNoWait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return n;
}

// What a command wrote, as one line of program text: its lines joined by
// " / ", runs of blanks and control codes made one blank, cut after
// kSaidLimit bytes. A command speaks the locale's UTF-8.
constexpr std::size_t kSaidLimit = 2000;
std::string CommandSaid(int fd) {
  std::string raw(kSaidLimit + 1, '\0');
  const ssize_t n = pread(fd, raw.data(), raw.size(), 0);
  raw.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  std::string said;
  bool blank = false, lineEnd = false;
  for (char c : raw) {
    if (c == '\n' || c == '\r') {
      lineEnd = !said.empty();
      blank = false;
    } else if (static_cast<unsigned char>(c) <= ' ') {
      blank = !said.empty();
    } else {
      said += lineEnd ? " / " : blank ? " " : "";
      said += c;
      blank = lineEnd = false;
    }
  }
  if (said.size() > kSaidLimit || raw.size() > kSaidLimit)
    said = said.substr(0, kSaidLimit) + " ...";
  return Cp850FromUtf8(said);
}

}  // namespace

PrinterSink::PrinterSink(PrinterDestination destination, std::chrono::milliseconds timeLimit,
                         CommandOutputHandler onOutput)
    : destination_(std::move(destination)), timeLimit_(timeLimit), onOutput_(std::move(onOutput)) {}

PrinterSink::~PrinterSink() {
  Close();
}

std::string PrinterSink::Name() const {
  return IsCommand() ? "command \"" + destination_.target + "\"" : destination_.target;
}

void PrinterSink::Open() {
  const std::string& target = destination_.target;
  if (IsCommand()) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) ThrowErrno(errno, ErrnoContext::Printer, "pipe", target);
    // Its words are kept from the screen the closing draws: a file of its
    // own, read when it has ended.
    const int output = memfd_create("fmencmov-printer-command", MFD_CLOEXEC);
    if (output < 0) {
      const int err = errno;
      close(fds[0]);
      close(fds[1]);
      ThrowErrno(err, ErrnoContext::Printer, "memfd_create", target);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies; the originals close at exec.
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, pipeOnly;
    sigemptyset(&none);
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &pipeOnly);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const char* argv[] = {"sh", "-c", target.c_str(), nullptr};
    pid_t child;
    const int err =
        posix_spawn(&child, "/bin/sh", &actions, &attr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[0]);
    if (err != 0) {
      close(fds[1]);
      close(output);
      throw DosError(dos::kPrinterTimeout, "start printer " + Name() + ": " + std::strerror(err));
    }
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    fd_ = fds[1];
    child_ = child;
    output_ = output;
    sent_ = 0;
    return;
  }

  const bool device = IsDevicePath(target);
  const int fd = open(target.c_str(),
                      O_WRONLY | O_APPEND | (device ? 0 : O_CREAT) | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int err = errno;
    if (device && err == ENOENT)
      throw DosError(dos::kPrinterTimeout, "no printer device " + target +
                                               ": not connected, or its driver is not loaded");
    // A driver that checks the printer at open says what is wrong with it;
    // anything else means there is no printer to talk to.
    const int number = err == ENOSPC || err == EIO ? DosNumberFor(err, ErrnoContext::Printer)
                                                   : dos::kPrinterTimeout;
    throw DosError(number, "open printer " + target + ": " + std::strerror(err));
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) {
    // Without abort-on-error the drivers retry forever and never report
    // paper out or a fault. Not every character device is a printer.
    ioctl(fd, LPABORT, 1);
  }
  fd_ = fd;
}

std::string PrinterSink::Close(std::string* said) {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  std::string failure;
  if (child_ > 0) {
    int status = 0;
    while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
      failure = "exited with status " + std::to_string(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
      failure = "was ended by signal " + std::to_string(WTERMSIG(status));
  }
  if (output_ >= 0) {
    if (said != nullptr) *said = CommandSaid(output_);
    close(output_);
    output_ = -1;
  }
  return failure;
}

void PrinterSink::Fail(int dosNumber, const std::string& why, std::string_view bytes,
                       std::size_t delivered) {
  failedBytes_.assign(bytes);
  failedDelivered_ = delivered;
  throw DosError(dosNumber, "write to printer " + Name() + ": " + why);
}

std::size_t PrinterSink::SendSome(std::string_view data, Clock::time_point& deadline,
                                  std::string_view bytes, std::size_t delivered) {
  for (;;) {
    const ssize_t n = WriteWithoutSigpipe(fd_, data.data(), data.size());
    if (n > 0) {
      // A slow printer that keeps taking bytes has not timed out.
      deadline = Clock::now() + timeLimit_;
      return static_cast<std::size_t>(n);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      const int err = errno;
      std::string why = std::strerror(err);
      // The descriptor is spent (a gone command, an unplugged printer); the
      // retry opens the destination afresh, and gives a command the job
      // from its first byte.
      std::string said;
      const std::string failure = Close(&said);
      sent_ = 0;
      if (IsCommand())
        why += "; the command " + (failure.empty() ? "ended" : failure) +
               (said.empty() ? "" : ": " + said);
      Fail(DosNumberFor(err, ErrnoContext::Printer), why, bytes, delivered);
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      // Kept open: the printer may take the bytes later.
      Fail(dos::kPrinterTimeout, "no answer in time", bytes, delivered);
    }
    pollfd p{fd_, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(left.count()) + 1);
  }
}

void PrinterSink::Replay(std::string_view bytes, std::size_t delivered,
                         Clock::time_point& deadline) {
  while (sent_ < job_.size())
    sent_ += SendSome(std::string_view(job_).substr(sent_), deadline, bytes, delivered);
}

void PrinterSink::Write(std::string_view bytes) {
  std::size_t delivered = 0;
  if (failedDelivered_ > 0 && bytes.substr(0, failedBytes_.size()) == failedBytes_)
    delivered = failedDelivered_;
  failedBytes_.clear();
  failedDelivered_ = 0;
  if (delivered == bytes.size()) return;

  if (fd_ < 0) Open();
  auto deadline = Clock::now() + timeLimit_;
  Replay(bytes, delivered, deadline);
  while (delivered < bytes.size()) {
    const std::size_t n = SendSome(bytes.substr(delivered), deadline, bytes, delivered);
    if (IsCommand()) {
      job_.append(bytes.substr(delivered, n));
      sent_ += n;
    }
    delivered += n;
  }
}

void PrinterSink::EndOfJob() {
  if (!IsCommand()) {
    Close();
    return;
  }
  if (fd_ < 0 && job_.empty()) return;
  if (fd_ < 0) Open();
  auto deadline = Clock::now() + timeLimit_;
  Replay({}, 0, deadline);
  std::string said;
  const std::string failure = Close(&said);
  sent_ = 0;
  if (!failure.empty())
    throw DosError(dos::kPrinterFault,
                   "printer " + Name() + " " + failure + (said.empty() ? "" : ": " + said));
  job_.clear();
  if (!said.empty() && onOutput_) onOutput_(said);
}

}  // namespace fm::posix
