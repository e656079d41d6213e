#include "platform/posix/errno_map.h"

#include <cerrno>
#include <cstring>

#include "platform/dos_error.h"

namespace fm::posix {

namespace {

using namespace dos;

struct Row {
  int err;
  int file, fileIo, lock, printer;  // by ErrnoContext
};

// 70 ("permission denied") is what the error trap waits on, as for a lock
// another PC holds; 75 ("path/file access error") ends the run. So only what
// another PC causes and will release is 70: a lock conflict, I/O into a range
// it locked, and the sharing violation of a file it holds open (the Linux SMB
// client reports that one as EBUSY, older ones as ETXTBSY).
// clang-format off
constexpr Row kRows[] = {
    //errno         File                FileIo              Lock                Printer
    {ENOENT,       kFileNotFound,      kFileNotFound,      kFileNotFound,      kPrinterTimeout},
    {EEXIST,       kFileAlreadyExists, kFileAlreadyExists, kFileAlreadyExists, kPrinterFault},
    {ENOTEMPTY,    kFileAlreadyExists, kFileAlreadyExists, kFileAlreadyExists, kPrinterFault},
    {ENOSPC,       kDiskFull,          kDiskFull,          kDiskFull,          kOutOfPaper},
    {EDQUOT,       kDiskFull,          kDiskFull,          kDiskFull,          kPrinterFault},
    {EFBIG,        kDiskFull,          kDiskFull,          kDiskFull,          kPrinterFault},
    {EAGAIN,       kPermissionDenied,  kPermissionDenied,  kPermissionDenied,  kPrinterTimeout},
    {EACCES,       kPathFileAccess,    kPermissionDenied,  kPermissionDenied,  kPrinterTimeout},
    {EDEADLK,      kPermissionDenied,  kPermissionDenied,  kPermissionDenied,  kPrinterFault},
    {EBUSY,        kPermissionDenied,  kPermissionDenied,  kPermissionDenied,  kPrinterFault},
    {ETXTBSY,      kPermissionDenied,  kPermissionDenied,  kPermissionDenied,  kPrinterFault},
    {EPERM,        kPathFileAccess,    kPathFileAccess,    kPathFileAccess,    kPrinterFault},
    {EROFS,        kPathFileAccess,    kPathFileAccess,    kPathFileAccess,    kPrinterFault},
    {EIO,          kDeviceIo,          kDeviceIo,          kDeviceIo,          kPrinterFault},
    {EPIPE,        kPathFileAccess,    kPathFileAccess,    kPathFileAccess,    kPrinterFault},
    {ENOTDIR,      kPathNotFound,      kPathNotFound,      kPathNotFound,      kPrinterFault},
    {ENAMETOOLONG, kBadFileName,       kBadFileName,       kBadFileName,       kPrinterFault},
    {EINVAL,       kBadFileName,       kBadFileName,       kBadFileName,       kPrinterFault},
    {EBADF,        kBadFileNumber,     kBadFileNumber,     kBadFileNumber,     kPrinterFault},
    {ENOMEDIUM,    kDiskNotReady,      kDiskNotReady,      kDiskNotReady,      kPrinterFault},
    {ENXIO,        kDiskNotReady,      kDiskNotReady,      kDiskNotReady,      kPrinterTimeout},
    {ENODEV,       kDiskNotReady,      kDiskNotReady,      kDiskNotReady,      kPrinterTimeout},
    {ETIMEDOUT,    kPathFileAccess,    kPathFileAccess,    kPathFileAccess,    kPrinterTimeout},
};
// clang-format on
constexpr Row kOtherwise = {0, kPathFileAccess, kPathFileAccess, kPathFileAccess, kPrinterFault};

}  // namespace

int DosNumberFor(int err, ErrnoContext context) {
  const Row* row = &kOtherwise;
  for (const Row& r : kRows)
    if (r.err == err) row = &r;
  switch (context) {
    case ErrnoContext::File:
      return row->file;
    case ErrnoContext::FileIo:
      return row->fileIo;
    case ErrnoContext::Lock:
      return row->lock;
    case ErrnoContext::Printer:
      return row->printer;
  }
  return row->file;
}

void ThrowErrno(int err, ErrnoContext context, const std::string& operation,
                const std::string& name) {
  throw DosError(DosNumberFor(err, context), operation + " " + name + ": " + std::strerror(err));
}

}  // namespace fm::posix
