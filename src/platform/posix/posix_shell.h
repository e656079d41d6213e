// Runs a command line with /bin/sh and waits for it, the console handed to
// the command meanwhile. Like system(), the closing ignores Ctrl-C and
// Ctrl-\ while it waits, so they reach the command alone.
#pragma once

#include <string>

#include "platform/console.h"
#include "platform/shell.h"

namespace fm::posix {

class PosixShell : public Shell {
 public:
  explicit PosixShell(Console& console) : console_(console) {}
  // Suspends the console, runs `/bin/sh -c commandLine`, waits and resumes
  // the console. A command that cannot be started is not reported.
  void Run(const std::string& commandLine) override;

 private:
  Console& console_;
};

}  // namespace fm::posix
