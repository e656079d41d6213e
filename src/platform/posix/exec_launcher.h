// The real hand-off: replaces the closing with another program of the suite
// (ZEDAZO, FMBACKUP), passing the shared integers in FM_SHARED. Descriptors
// opened without close-on-exec (FMLOCK.ARQ) stay open in the new program.
#pragma once

#include <optional>
#include <string>

#include "platform/launcher.h"

namespace fm::posix {

class ExecLauncher : public Launcher {
 public:
  // `directory` is where the suite's programs are looked for first.
  explicit ExecLauncher(std::string directory = ".");
  // Does not return on success; throws std::runtime_error naming the program
  // and where it was looked for when it is missing or cannot be started.
  void Start(const std::string& program, const SharedInts& shared) override;

 private:
  std::string directory_;
};

}  // namespace fm::posix
