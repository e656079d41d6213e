// Runs a command line through the host's command interpreter and waits for
// it; the caller does not look at the outcome.
#pragma once

#include <string>

namespace fm {

class Shell {
 public:
  virtual ~Shell() = default;
  virtual void Run(const std::string& commandLine) = 0;
};

}  // namespace fm
