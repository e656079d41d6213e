// Hands control to another program of the suite in place of the closing.
#pragma once

#include <string>

#include "platform/shared_ints.h"

namespace fm {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts `program` with the shared integers. The real launcher does not
  // return when it succeeds; it throws std::runtime_error, naming where it
  // looked, when the program cannot be started.
  virtual void Start(const std::string& program, const SharedInts& shared) = 0;
};

}  // namespace fm
