#include "platform/posix/sole_open.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace fm::posix {

namespace {

// The kernel tells the lease holder of a waiting open by SIGIO, whose default
// action ends the process. The break is read back from the lease itself
// (F_GETLEASE) when the hold ends, so the signal only has to be survived.
void IgnoreBreakSignal(int) {}

void SurviveLeaseBreaks() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (::sigaction(SIGIO, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction quiet {};
    quiet.sa_handler = IgnoreBreakSignal;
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
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0)
    return {.held = true, .openElsewhere = false, .unproved = {}};
  const int err = errno;
  if (err == EAGAIN || err == EBUSY) return {.held = false, .openElsewhere = true, .unproved = {}};
  return {.held = false, .openElsewhere = false, .unproved = WhyNoLease(err)};
}

bool LetOthersIn(int fd) {
  // During a break the lease reads as what it is being broken to; once the
  // kernel has ended it, as none.
  const bool asked = ::fcntl(fd, F_GETLEASE) != F_WRLCK;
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
