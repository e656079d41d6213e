// What the closing is measured against, each run in the same benchmark run,
// on the same files and on the same disk, each timed from a disk with
// nothing waiting to be written:
//  - ReadWriteOnce, the baseline the benchmark always had: every file the
//    closing read (the archive's included) read once, every file it wrote
//    (the archive included) written once, with 1 MiB reads and writes, and
//    one flush;
//  - FairFloor, the least work a closing must do: every file it reads read
//    once, the archived ones into a stored ZIP with their CRC computed while
//    it is written; the maintenance mark and a flush; as many renames as the
//    closing made; every file it wrote written; a flush; the new date and a
//    flush; as many files unlinked as it deleted, of the same sizes (on the
//    disk before the start, as the closing's are), and a flush;
//  - FromTheConfirmation, the least work of the stretch from the
//    confirmation of the printout to the hand-off: the files it read and
//    wrote there once each, as many renames and unlinks, and two flushes;
//  - CopyOnShare, through the model of a network share: every file the
//    closing read read once, every file it wrote written once (the archive
//    included), in requests of 1 MiB, and a flush.
#pragma once

#include <string>
#include <vector>

#include "bench_support.h"
#include "closing_run.h"
#include "platform/fake/share_latency.h"

namespace fm::bench {

// What a closing did, as work for a baseline to do.
struct BaselinePlan {
  std::vector<std::string> read;  // upper-case names in the data directory
  std::vector<long long> written;
  long long archiveBytes = 0;
  int renames = 0;
  std::vector<long long> deleted;  // the size of each file deleted
  std::vector<std::string> windowRead;
  std::vector<long long> windowWritten;
  int windowRenames = 0;
};

// `pristine`: the data directory as it was before the closing.
BaselinePlan PlanFor(const ClosingResult& closing, const fs::path& pristine);

// Each returns its seconds; `dir` is a fresh copy of the data directory
// (CopyTree), left for the caller to remove. ReadWriteOnce reads `dir` and
// writes into a folder of its own beside it.
double ReadWriteOnce(const fs::path& dir, const BaselinePlan& plan);
double FairFloor(const fs::path& dir, const BaselinePlan& plan);
double FromTheConfirmation(const fs::path& dir, const BaselinePlan& plan);
double CopyOnShare(const fs::path& dir, const BaselinePlan& plan, const ShareTimes& times);

}  // namespace fm::bench
