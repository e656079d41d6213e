// The closing benchmark's one table: for each size class, the medians of its
// runs (each ratio taken within one run, then the median of those), the
// baselines, where the time goes, the time per unit of work, the system
// calls, and the closing on the model of a network share.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "closing_run.h"
#include "syscall_trace.h"

namespace fm::bench {

struct ClassRuns {
  std::string size;
  double generate = 0;
  std::vector<ClosingResult> closings;
  std::vector<double> floor, once, fromConfirmation;  // one of each a run
  // From the run under strace, when there was one.
  bool traced = false;
  std::map<std::string, Stretch> trace;
  double tracedWindowRecords = 0, tracedAgreements = 0;
  // On the model of a network share.
  std::vector<ClosingResult> shareClosings;
  std::vector<double> shareCopies;
};

void PrintTable(const std::vector<ClassRuns>& classes, const ShareTimes& share);

}  // namespace fm::bench
