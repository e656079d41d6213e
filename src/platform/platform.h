// Everything the closing asks of the machine, gathered so that one object can
// be passed down: the real set in main, a fake set in each test.
#pragma once

#include <string>

#include "platform/archive.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/journal.h"
#include "platform/launcher.h"
#include "platform/printer.h"
#include "platform/random.h"
#include "platform/shell.h"

namespace fm {

struct Platform {
  Console& console;
  Printer& printer;
  FileSystem& files;
  Archive& archive;
  Shell& shell;
  Launcher& launcher;
  Random& random;
  Journal& journal;
};

}  // namespace fm
