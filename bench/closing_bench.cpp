// fmbench_closing [--size small|middle|large]... [--runs N] [--strace] [--share]
//                 [--round-trip MS] [--mbit N] [--perf DIR] [--requests N]
//                 [--local-requests N] [--dir DIR]
//
// For each size class of demo pharmacy: makes its files (in a child process,
// so that the generator's memory is not the closing's), then N times (3 by
// default) runs a whole month-end closing on a fresh copy of them, in a
// fresh child, with the operator's answers scripted and given at once
// (closing_run.h) and as many requests in flight as --local-requests says
// (as the program chooses on a local disk when not given), and right after
// it, on fresh copies of the same files, the baselines (baselines.h). With --strace, one more
// closing under strace counts its system calls from the confirmation of the printout to the
// hand-off; with --share, N more closings over the model of a network share
// (platform/fake/share_latency.h), each against copying the same files
// through the same model, with as many requests in flight as --requests
// says (as the program chooses on a share when not given); with --perf, one more closing under
// perf, its profile left in DIR. Prints one table (bench_table.h).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "baselines.h"
#include "bench_support.h"
#include "bench_table.h"
#include "closing_run.h"
#include "demo.h"
#include "platform/request_pool.h"
#include "syscall_trace.h"

namespace {

using namespace fm;
using namespace fm::bench;

struct Settings {
  std::vector<std::string> sizes;
  int runs = 3;
  bool strace = false;
  bool share = false;
  ShareTimes shareTimes;
  fs::path perf;
  fs::path work;
  int requests = 0;
  int localRequests = 0;
};

// One closing of a fresh copy of `pristine`, in a child.
ClosingResult Closing(const fs::path& pristine, const fs::path& data, ClosingOptions options) {
  CopyTree(pristine, data);
  options.data = data;
  options.out = data.parent_path() / "result.txt";
  InChild([&] { RunClosing(options); });
  ClosingResult result = ReadClosingResult(options.out);
  fs::remove_all(data);
  return result;
}

template <class Baseline>
double OnACopy(const fs::path& pristine, const fs::path& dir, Baseline baseline) {
  CopyTree(pristine, dir);
  const double seconds = baseline(dir);
  fs::remove_all(dir);
  return seconds;
}

ClassRuns Measure(const std::string& size, const Settings& s) {
  ClassRuns c;
  c.size = size;
  const fs::path pristine = s.work / (size + "-pristine");
  const fs::path data = s.work / (size + "-dados");
  const fs::path copy = s.work / (size + "-baseline");
  fs::remove_all(pristine);
  const auto start = Clock::now();
  InChild([&] {
    demo::DemoOptions options;
    options.dataDir = pristine;
    options.driveRoot = pristine / "raiz";
    options.movementDate = "31/03/26";
    options.counts = *demo::CountsForSize(size);
    demo::WriteDemoPharmacy(options);
  });
  c.generate = Since(start);

  // The closings on the local disk: timed, traced, profiled.
  ClosingOptions local;
  local.requests = s.localRequests;
  for (int i = 0; i < s.runs; ++i) {
    std::fprintf(stderr, "fmbench_closing: %s, run %d of %d\n", size.c_str(), i + 1, s.runs);
    c.closings.push_back(Closing(pristine, data, local));
    const BaselinePlan plan = PlanFor(c.closings.back(), pristine);
    c.floor.push_back(
        OnACopy(pristine, copy, [&](const fs::path& d) { return FairFloor(d, plan); }));
    c.once.push_back(
        OnACopy(pristine, copy, [&](const fs::path& d) { return ReadWriteOnce(d, plan); }));
    c.fromConfirmation.push_back(
        OnACopy(pristine, copy, [&](const fs::path& d) { return FromTheConfirmation(d, plan); }));
  }
  if (s.strace) {
    std::fprintf(stderr, "fmbench_closing: %s, under strace\n", size.c_str());
    ClosingOptions options = local;
    options.trace = s.work / "strace.log";
    const ClosingResult traced = Closing(pristine, data, options);
    c.trace = ReadTrace(options.trace);
    c.traced = true;
    c.tracedWindowRecords = traced["windowRecords"];
    c.tracedAgreements = traced["agreementsMerged"];
    fs::remove(options.trace);
  }
  if (!s.perf.empty()) {
    std::fprintf(stderr, "fmbench_closing: %s, under perf\n", size.c_str());
    fs::create_directories(s.perf);
    ClosingOptions options = local;
    options.perf = fs::absolute(s.perf) / (size + ".data");
    Closing(pristine, data, options);
  }
  if (s.share) {
    for (int i = 0; i < s.runs; ++i) {
      std::fprintf(stderr, "fmbench_closing: %s on the share, run %d of %d\n", size.c_str(), i + 1,
                   s.runs);
      ClosingOptions options;
      options.share = true;
      options.shareTimes = s.shareTimes;
      options.requests = s.requests;
      c.shareClosings.push_back(Closing(pristine, data, options));
      const BaselinePlan plan = PlanFor(c.shareClosings.back(), pristine);
      c.shareCopies.push_back(OnACopy(
          pristine, copy, [&](const fs::path& d) { return CopyOnShare(d, plan, s.shareTimes); }));
    }
  }
  fs::remove_all(pristine);
  return c;
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: fmbench_closing [--size small|middle|large]... [--runs N] [--strace]\n"
               "                       [--share] [--round-trip MS] [--mbit N] [--perf DIR]\n"
               "                       [--requests N] [--local-requests N] [--dir DIR]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--size" && more && demo::CountsForSize(argv[i + 1])) {
      s.sizes.push_back(argv[++i]);
    } else if (a == "--runs" && more && std::atoi(argv[i + 1]) > 0) {
      s.runs = std::atoi(argv[++i]);
    } else if (a == "--strace") {
      s.strace = true;
    } else if (a == "--share") {
      s.share = true;
    } else if (a == "--round-trip" && more && std::atof(argv[i + 1]) >= 0) {
      s.shareTimes.roundTrip = std::atof(argv[++i]) / 1000;
    } else if (a == "--mbit" && more && std::atof(argv[i + 1]) > 0) {
      s.shareTimes.bytesPerSecond = std::atof(argv[++i]) * 1e6 / 8;
    } else if (a == "--local-requests" && more && ParseRequestsInFlight(argv[i + 1])) {
      s.localRequests = *ParseRequestsInFlight(argv[++i]);
    } else if (a == "--requests" && more && ParseRequestsInFlight(argv[i + 1])) {
      s.requests = *ParseRequestsInFlight(argv[++i]);
    } else if (a == "--perf" && more) {
      s.perf = argv[++i];
    } else if (a == "--dir" && more) {
      s.work = argv[++i];
    } else {
      Usage();
    }
  }
  if (s.sizes.empty()) s.sizes = {"small", "middle", "large"};
  const bool ownDir = s.work.empty();
  if (ownDir) s.work = fs::temp_directory_path() / ("fmbench-closing-" + std::to_string(getpid()));
  fs::create_directories(s.work);
  s.work = fs::absolute(s.work);
  std::vector<ClassRuns> classes;
  for (const std::string& size : s.sizes) classes.push_back(Measure(size, s));
  if (ownDir) fs::remove_all(s.work);
  PrintTable(classes, s.shareTimes);
  return 0;
}
