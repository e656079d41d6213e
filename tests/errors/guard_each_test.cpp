#include "errors/guard_each.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "fixtures/test_run.h"

namespace fm {
namespace {

// Six requests, the second and the fifth refused once (a lock held
// elsewhere). What happened, in the order it happened.
struct Requests {
  std::mutex mutex;
  std::vector<std::string> made;
  std::atomic<int> refusals{0};
  std::thread::id runs = std::this_thread::get_id();
  bool retriedElsewhere = false;

  void Make(std::size_t i) {
    static constexpr std::size_t kRefused[] = {1, 4};
    std::lock_guard lock(mutex);
    const std::string name = "r" + std::to_string(i);
    const bool again = std::find(made.begin(), made.end(), name + " refused") != made.end();
    if (!again && (i == kRefused[0] || i == kRefused[1])) {
      made.push_back(name + " refused");
      ++refusals;
      throw DosError(dos::kPermissionDenied, name + ": locked");
    }
    if (again && std::this_thread::get_id() != runs) retriedElsewhere = true;
    made.push_back(name);
  }
};

// With threads, every request is made before any failure is trapped; then
// each failure in the requests' order, on the run's thread, whose retry
// makes it again there.
TEST(GuardEachTest, AtOnceThenEachFailureTrappedInOrderAndRetriedOnTheRunsThread) {
  test::TestRun t;
  t.run.requests.Resize(4);
  Requests r;
  GuardEach(t.run, 6, [&](std::size_t i) { r.Make(i); });
  EXPECT_EQ(t.console.pauses, 2);
  EXPECT_FALSE(r.retriedElsewhere);
  // The two retries come last, the second request's first.
  ASSERT_EQ(r.made.size(), 8u);
  EXPECT_EQ(r.made[6], "r1");
  EXPECT_EQ(r.made[7], "r4");
  std::vector<std::string> refused;
  for (const std::string& line : t.journal.events)
    if (line.find("locked") != std::string::npos) refused.push_back(line.substr(0, 30));
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_LT(refused[0].find("r1"), refused[0].size());
  EXPECT_LT(refused[1].find("r4"), refused[1].size());
}

// Without threads it is Guard in a loop: a failure is trapped, and retried,
// before the next request is made.
TEST(GuardEachTest, WithoutThreadsEachRequestIsDoneBeforeTheNext) {
  test::TestRun t;
  Requests r;
  GuardEach(t.run, 6, [&](std::size_t i) { r.Make(i); });
  EXPECT_EQ(r.made, (std::vector<std::string>{"r0", "r1 refused", "r1", "r2", "r3", "r4 refused",
                                              "r4", "r5"}));
  EXPECT_EQ(t.console.pauses, 2);
}

// What no trap answers (a power cut in the tests) goes on up, once every
// request handed to the pool is done: none is left using what the caller
// gave it.
TEST(GuardEachTest, WhatNoTrapAnswersGoesOnUpOnceEveryRequestIsDone) {
  test::TestRun t;
  t.run.requests.Resize(4);
  std::atomic<int> done = 0;
  EXPECT_THROW(GuardEach(t.run, 40,
                         [&](std::size_t i) {
                           if (i == 3) throw std::runtime_error("power cut");
                           std::this_thread::sleep_for(std::chrono::milliseconds(1));
                           ++done;
                         }),
               std::runtime_error);
  EXPECT_EQ(done, 39);
}

}  // namespace
}  // namespace fm
