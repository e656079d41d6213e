#include "platform/posix/printer_sink.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/dos_error.h"
#include "platform/posix/errno_map.h"

extern char** environ;

namespace fm::posix {

namespace {

using Clock = std::chrono::steady_clock;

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

void WaitForChild(pid_t child) {
  int status;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool IsDevicePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  return absolute.lexically_normal().string().starts_with("/dev/");
}

PrinterSink::PrinterSink(std::string destination, std::chrono::milliseconds timeLimit)
    : destination_(std::move(destination)), timeLimit_(timeLimit) {}

PrinterSink::~PrinterSink() {
  Close();
}

void PrinterSink::Open() {
  if (IsCommand()) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) ThrowErrno(errno, ErrnoContext::Printer, "pipe", destination_);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy; both pipe ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, pipeOnly;
    sigemptyset(&none);
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &pipeOnly);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const std::string command = destination_.substr(1);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t child;
    const int err =
        posix_spawn(&child, "/bin/sh", &actions, &attr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[0]);
    if (err != 0) {
      close(fds[1]);
      throw DosError(dos::kPrinterTimeout,
                     "start printer command " + command + ": " + std::strerror(err));
    }
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    fd_ = fds[1];
    child_ = child;
    return;
  }

  const bool device = IsDevicePath(destination_);
  const int fd = open(destination_.c_str(),
                      O_WRONLY | O_APPEND | (device ? 0 : O_CREAT) | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int err = errno;
    if (device && err == ENOENT)
      throw DosError(dos::kPrinterTimeout, "no printer device " + destination_ +
                                               ": not connected, or its driver is not loaded");
    // A driver that checks the printer at open says what is wrong with it;
    // anything else means there is no printer to talk to.
    const int number = err == ENOSPC || err == EIO ? DosNumberFor(err, ErrnoContext::Printer)
                                                   : dos::kPrinterTimeout;
    throw DosError(number, "open printer " + destination_ + ": " + std::strerror(err));
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) {
    // Without abort-on-error the drivers retry forever and never report
    // paper out or a fault. Not every character device is a printer.
    ioctl(fd, LPABORT, 1);
  }
  fd_ = fd;
}

void PrinterSink::Close() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (child_ > 0) {
    WaitForChild(child_);
    child_ = -1;
  }
}

void PrinterSink::Fail(int dosNumber, const std::string& why, std::string_view bytes,
                       std::size_t delivered) {
  failedBytes_.assign(bytes);
  failedDelivered_ = delivered;
  throw DosError(dosNumber, "write to printer " + destination_ + ": " + why);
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
  while (delivered < bytes.size()) {
    const ssize_t n = WriteWithoutSigpipe(fd_, bytes.data() + delivered, bytes.size() - delivered);
    if (n > 0) {
      delivered += static_cast<std::size_t>(n);
      // A slow printer that keeps taking bytes has not timed out.
      deadline = Clock::now() + timeLimit_;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      const int err = errno;
      // The descriptor is spent (a gone command, an unplugged printer); the
      // retry opens the destination afresh.
      Close();
      Fail(DosNumberFor(err, ErrnoContext::Printer), std::strerror(err), bytes, delivered);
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

void PrinterSink::EndOfJob() {
  Close();
}

}  // namespace fm::posix
