#include "platform/posix/errno_map.h"

#include <cerrno>
#include <cstring>

#include "platform/dos_error.h"

namespace fm::posix {

int DosNumberFor(int err, ErrnoContext context) {
  if (context == ErrnoContext::Printer) {
    switch (err) {
      case ENOSPC:
        return dos::kOutOfPaper;
      case EIO:
      case EPIPE:
        return dos::kPrinterFault;
      case ENODEV:
      case ENXIO:
      case ETIMEDOUT:
      case EAGAIN:
      case ENOENT:
      case EACCES:
        return dos::kPrinterTimeout;
      default:
        return dos::kPrinterFault;
    }
  }
  switch (err) {
    case ENOENT:
      return dos::kFileNotFound;
    case EEXIST:
    case ENOTEMPTY:
      return dos::kFileAlreadyExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos::kDiskFull;
    case EAGAIN:
    case EACCES:
    case EPERM:
    case EBUSY:
    case ETXTBSY:
    case EDEADLK:
      return dos::kPermissionDenied;
    case EIO:
      return dos::kDeviceIo;
    case ENOTDIR:
      return dos::kPathNotFound;
    case ENAMETOOLONG:
    case EINVAL:
      return dos::kBadFileName;
    case EROFS:
      return dos::kPathFileAccess;
    case EBADF:
      return dos::kBadFileNumber;
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
      return dos::kDiskNotReady;
    default:
      return dos::kPathFileAccess;
  }
}

void ThrowErrno(int err, ErrnoContext context, const std::string& operation,
                const std::string& name) {
  throw DosError(DosNumberFor(err, context), operation + " " + name + ": " + std::strerror(err));
}

}  // namespace fm::posix
