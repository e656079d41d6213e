// The mark of a maintenance under way. The month-end and daily maintenance
// change files in place (the statistics, the month counters) before they move
// any file aside to ".ANT": a closing stopped between would otherwise start
// again unblocked and count the day twice. The mark is an ".ANT" file of its
// own, on the disk before the first change; the roll-forward deletes it with
// the other previous versions.
#pragma once

namespace fm {

struct Run;

inline constexpr const char* kMaintenanceMarkName = "FMENCMOV.ANT";

void MarkMaintenanceStarted(Run& run);

}  // namespace fm
