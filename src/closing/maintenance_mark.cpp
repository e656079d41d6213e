/*
 * Creates the mark as an empty file and then flushes it, each under its own Guard.
 */
#include "closing/maintenance_mark.h"

#include "errors/error_trap.h"
#include "run.h"

namespace fm {

void MarkMaintenanceStarted(Run& run) {
  Guard(run, [&] { run.platform.files.WriteWhole(kMaintenanceMarkName, {}); });
  Guard(run, [&] { run.platform.files.SyncAll(); });
}

}  // namespace fm
