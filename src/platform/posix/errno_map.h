// The one table that turns a host error (errno) into the DOS run-time error
// number the error trap understands. The same errno can mean different
// things by what was asked: EACCES from a lock call is another PC's lock, from
// an open or a rename it is a file or directory this program may not write.
#pragma once

#include <string>

namespace fm::posix {

enum class ErrnoContext {
  // An open, create, rename, delete, truncate or look-up of a data file: a
  // refusal is the file's or the directory's own (permissions, a read-only
  // disk), except a sharing violation on a network share (EBUSY), which is
  // another PC holding the file open.
  File,
  // A read, write, flush or close of an open file (or a flush of the data
  // directory): a refusal with EACCES is a range another PC has locked
  // (network shares enforce byte-range locks).
  FileIo,
  // A byte-range lock: EAGAIN or EACCES is a conflicting lock of another PC.
  Lock,
  // A write to the printer device or pipe.
  Printer,
};

int DosNumberFor(int err, ErrnoContext context);

// Throws DosError for `err`, naming the operation and the file.
[[noreturn]] void ThrowErrno(int err, ErrnoContext context, const std::string& operation,
                             const std::string& name);

}  // namespace fm::posix
