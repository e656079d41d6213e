// The one table that turns a host error (errno) into the DOS run-time error
// number the error trap understands.
#pragma once

#include <string>

namespace fm::posix {

enum class ErrnoContext {
  File,     // an open, read, write, rename or delete of a data file
  Printer,  // a write to the printer device or pipe
};

int DosNumberFor(int err, ErrnoContext context);

// Throws DosError for `err`, naming the operation and the file.
[[noreturn]] void ThrowErrno(int err, ErrnoContext context, const std::string& operation,
                             const std::string& name);

}  // namespace fm::posix
