#include "platform/posix/sole_open.h"

#include <fcntl.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace fm::posix {

namespace {

// The kernel tells the lease holder of a waiting open by SIGIO, whose default
// action ends the process. The signal is counted: a hold during which none
// came was asked for by nobody, and only otherwise is the lease itself
// asked (F_GETLEASE) whether it was its own.
std::atomic<unsigned> breakSignals{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

void CountBreakSignal(int) {
  breakSignals.fetch_add(1, std::memory_order_relaxed);
}

void SurviveLeaseBreaks() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (::sigaction(SIGIO, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction quiet {};
    quiet.sa_handler = CountBreakSignal;
    quiet.sa_flags = SA_RESTART;
    sigemptyset(&quiet.sa_mask);
    ::sigaction(SIGIO, &quiet, nullptr);
  });
}

std::string WhyNoLease(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return "not the file's owner, and without the right to lease it (CAP_LEASE)";
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP:
      return "the file system grants no leases";
    default:
      return std::string("no lease: ") + std::strerror(err);
  }
}

}  // namespace

SoleOpen HoldAlone(int fd) {
  SurviveLeaseBreaks();
  SoleOpen sole;
  sole.breaksBefore = breakSignals.load(std::memory_order_relaxed);
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
    sole.held = true;
    return sole;
  }
  const int err = errno;
  if (err == EAGAIN || err == EBUSY)
    sole.openElsewhere = true;
  else
    sole.unproved = WhyNoLease(err);
  return sole;
}

bool LetOthersIn(int fd, unsigned breaksBefore) {
  // During a break the lease reads as what it is being broken to; once the
  // kernel has ended it, as none.
  const bool asked = breakSignals.load(std::memory_order_relaxed) != breaksBefore &&
                     ::fcntl(fd, F_GETLEASE) != F_WRLCK;
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  return asked;
}

bool RecordsLockedElsewhere(int fd, long end) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = end;
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

}  // namespace fm::posix
