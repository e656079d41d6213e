// fmbench_masks [RUNS]: formats, with each mask the reports and the progress
// display use, a set of the values they print with it, once with the number
// masks and once with the printf formatting the masks used before, in the
// same run, and prints the time per value of each and the ratio new / old.
// The best of RUNS (default 5) counts for each. Damaged values (far beyond
// any mask) are timed too: they take the masks' slow path.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../tests/format/printf_number_mask.h"
#include "format/number_mask.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kValues = 200000;

struct Workload {
  const char* what;
  const char* mask;
  std::vector<double> values;
  bool damaged = false;  // kept out of the total
};

std::vector<double> Values(std::mt19937_64& rng, double low, double high, double step) {
  std::uniform_real_distribution<double> spread(low, high);
  std::vector<double> values(kValues);
  for (double& v : values) v = std::round(spread(rng) / step) * step;
  return values;
}

std::vector<Workload> Workloads() {
  std::mt19937_64 rng(1998);
  std::vector<Workload> loads;
  loads.push_back({"C.I. numbers", "######", Values(rng, 1, 999999, 1)});
  loads.push_back({"C.I. shares (A/D %)", "######", Values(rng, -30, 30, 1e-7)});
  loads.push_back({"C.I. values, whole", "###########", Values(rng, 0, 1e6, 0.01)});
  loads.push_back({"C.I. values, cents", "########.##", Values(rng, 0, 1e6, 0.01)});
  loads.push_back({"daily report shares", "###.#", Values(rng, -100, 100, 1e-6)});
  loads.push_back({"inventory quantities", "####", Values(rng, -999, 9999, 1)});
  loads.push_back({"progress percent", "###", Values(rng, 0, 100, 1e-3)});
  std::vector<double> damaged(kValues);
  for (double& v : damaged)
    v = std::pow(10.0, std::uniform_real_distribution<double>(20, 300)(rng));
  loads.push_back({"damaged values", "########.##", damaged, true});
  return loads;
}

template <typename Format>
double BestSeconds(const Workload& load, int runs, Format format) {
  double best = 1e9;
  std::size_t sink = 0;
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    for (double v : load.values) sink += format(v, load.mask).size();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  if (sink == 0) std::abort();  // keeps the work from being optimised away
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  if (runs < 1) runs = 1;
  std::printf("%-22s %-12s %10s %10s %8s\n", "values", "mask", "old ns", "new ns", "new/old");
  double oldTotal = 0;
  double newTotal = 0;
  for (const Workload& load : Workloads()) {
    for (double v : load.values) {
      if (fm::FormatMask(v, load.mask) != fm::test::PrintfFormatMask(v, load.mask)) {
        std::fprintf(stderr, "fmbench_masks: %.17g with %s differs\n", v, load.mask);
        return 1;
      }
    }
    double before = BestSeconds(load, runs, fm::test::PrintfFormatMask);
    double now = BestSeconds(load, runs, fm::FormatMask);
    if (!load.damaged) {
      oldTotal += before;
      newTotal += now;
    }
    std::printf("%-22s %-12s %10.1f %10.1f %8.3f\n", load.what, load.mask, before / kValues * 1e9,
                now / kValues * 1e9, now / before);
  }
  std::printf("ratio new / old over the report masks: %.3f\n", newTotal / oldTotal);
  return 0;
}
