#include "platform/posix/errno_map.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "fixtures/test_run.h"
#include "platform/dos_error.h"
#include "platform/posix/posix_file_system.h"

namespace fm::posix {
namespace {

TEST(ErrnoMap, AnErrorMeansWhatTheCallThatFailedMakesOfIt) {
  using C = ErrnoContext;
  struct Case {
    int err;
    ErrnoContext context;
    int number;
  } cases[] = {
      // Another PC: its lock, I/O into a range it locked, a file it holds.
      {EAGAIN, C::Lock, dos::kPermissionDenied},
      {EACCES, C::Lock, dos::kPermissionDenied},
      {EACCES, C::FileIo, dos::kPermissionDenied},
      {EBUSY, C::File, dos::kPermissionDenied},
      {ETXTBSY, C::File, dos::kPermissionDenied},
      // This program may not write there.
      {EACCES, C::File, dos::kPathFileAccess},
      {EPERM, C::File, dos::kPathFileAccess},
      {EROFS, C::File, dos::kPathFileAccess},
      {EPERM, C::FileIo, dos::kPathFileAccess},
      {EROFS, C::FileIo, dos::kPathFileAccess},
      // The rest: locking that does not work at all (an NFS mount without
      // its lock service) is no other PC either.
      {ENOLCK, C::Lock, dos::kPathFileAccess},
      {ENOENT, C::File, dos::kFileNotFound},
      {EEXIST, C::File, dos::kFileAlreadyExists},
      {ENOSPC, C::FileIo, dos::kDiskFull},
      {EDQUOT, C::FileIo, dos::kDiskFull},
      {EFBIG, C::FileIo, dos::kDiskFull},
      {EIO, C::FileIo, dos::kDeviceIo},
      {ENOTDIR, C::File, dos::kPathNotFound},
      {EBADF, C::FileIo, dos::kBadFileNumber},
      {ENOMEDIUM, C::File, dos::kDiskNotReady},
      {ENOSPC, C::Printer, dos::kOutOfPaper},
      {EIO, C::Printer, dos::kPrinterFault},
      {ENODEV, C::Printer, dos::kPrinterTimeout},
      {EACCES, C::Printer, dos::kPrinterTimeout},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DosNumberFor(c.err, c.context), c.number)
        << std::strerror(c.err) << " in context " << static_cast<int>(c.context);
}

TEST(ErrnoMap, AConflictingLockOfAnotherOpenIsLockHeld) {
  test::TestRun t;
  t.WriteFile("FMPARAM.ARQ", test::Bytes(500));
  // The host's own answer to a conflicting lock...
  const int a = ::open(t.Data("FMPARAM.ARQ").c_str(), O_RDWR | O_CLOEXEC);
  const int b = ::open(t.Data("FMPARAM.ARQ").c_str(), O_RDWR | O_CLOEXEC);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_len = 500;
  ASSERT_EQ(::fcntl(a, F_OFD_SETLK, &fl), 0);
  ASSERT_NE(::fcntl(b, F_OFD_SETLK, &fl), 0);
  const int err = errno;
  EXPECT_TRUE(err == EAGAIN || err == EACCES) << std::strerror(err);
  EXPECT_EQ(DosNumberFor(err, ErrnoContext::Lock), dos::kPermissionDenied);
  // ...and the same conflict met by a record file of the closing.
  auto file = t.hostFiles.Open("FMPARAM.ARQ", 500, ShareMode::Shared);
  try {
    file->LockRecord(1);
    ADD_FAILURE() << "the lock was granted";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number, dos::kPermissionDenied);
    EXPECT_NE(std::string(e.what()).find(std::strerror(err)), std::string::npos) << e.what();
  }
  ::close(a);
  ::close(b);
}

}  // namespace
}  // namespace fm::posix
