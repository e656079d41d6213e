// Thrown to end the run by handing control to another program of the suite
// (the menu ZEDAZO, or the backup program FMBACKUP). Only the top of the
// program catches it; nothing of the closing runs after that.
#pragma once

#include <string>

#include "platform/shared_ints.h"

namespace fm {

struct HandOff {
  std::string program;
  SharedInts shared;
};

inline constexpr const char* kMenuProgram = "ZEDAZO";
inline constexpr const char* kBackupProgram = "FMBACKUP";

}  // namespace fm
