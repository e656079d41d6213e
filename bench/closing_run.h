// One month-end closing of a demo pharmacy, run in the calling process (the
// benchmark calls it in a fresh child each time) with the operator's answers
// scripted and given at once, the printout counted and dropped and the
// hand-off recorded; its figures written to a file for the parent.
//
// Where the time goes is told by the journal's lines, each timed as it is
// written (the steps, the end of the walk-in merge, the end of the
// agreements), and by the wait for the safety archive at the confirmation of
// the printout: the "window" runs from the end of that wait to the hand-off.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "closing_tally.h"
#include "platform/fake/share_latency.h"

namespace fm::bench {

struct ClosingOptions {
  fs::path data;       // the data directory, a fresh copy of the demo pharmacy
  fs::path out;        // where the figures go
  fs::path trace;      // an strace log of the whole run, when not empty
  fs::path perf;       // a perf profile of the whole run, when not empty
  bool share = false;  // over the model of a network share
  ShareTimes shareTimes;
  // The request pool's threads; 0: as the program chooses
  // (DefaultRequestsInFlight).
  int requests = 0;
};

void RunClosing(const ClosingOptions& options);

struct ClosingResult {
  // Seconds: startUp (to the printout), printout (to its confirmation),
  // archiveWait (at the confirmation), mark, monthly, walkIn, agreements,
  // rollForward, deletions (in the roll-forward, with their flush), whole,
  // window; the archive's own (archiveList, archiveWrite, archiveCheck,
  // archiveSync, archiveReadBack, archiveReplace, archiveWall); counts:
  // recordsRead, recordsWritten, windowRecords, agreements, printed,
  // peakKiB, archiveData and archiveBytes, archiveThreads, renames,
  // windowRenames; on a share shareRequests and shareBytes, the archive's
  // archiveRequests and archiveMB, and for each stretch from startUp to
  // rollForward its own (the archive's apart) as <stretch>Requests and
  // <stretch>MB.
  std::map<std::string, double> figures;
  std::vector<std::string> read, windowRead;      // names before the closing
  std::vector<long long> written, windowWritten;  // bytes of each file written
  std::vector<Deletion> deletions;

  double operator[](const std::string& figure) const {
    auto it = figures.find(figure);
    return it == figures.end() ? 0 : it->second;
  }
};

ClosingResult ReadClosingResult(const fs::path& in);

}  // namespace fm::bench
