// The real hand-off: replaces the closing with another program of the suite
// (ZEDAZO, FMBACKUP), passing the shared integers in FM_SHARED. Descriptors
// opened without close-on-exec (FMLOCK.ARQ) stay open in the new program.
#pragma once

#include <optional>
#include <string>

#include "platform/launcher.h"

namespace fm::posix {

// Where `program` is: first in `directory`, as PROGRAM or PROGRAM.EXE in any
// letter case (an executable regular file), then on `pathEnv` (a PATH value)
// under its exact name, as the shell would look. nullopt when nowhere.
std::optional<std::string> FindProgram(const std::string& program, const std::string& directory,
                                       const std::string& pathEnv);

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
