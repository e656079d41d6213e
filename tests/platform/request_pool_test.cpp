#include "platform/request_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <latch>
#include <stdexcept>
#include <thread>

#include "platform/dos_error.h"

namespace fm {
namespace {

// With threads of its own, work runs beside the caller, and what it throws
// waits until the caller takes it, on the caller's thread.
TEST(RequestPoolTest, WorkRunsBesideTheCallerAndItsFailureWaitsToBeTaken) {
  RequestPool pool(4);
  ASSERT_TRUE(pool.Overlaps());
  // Four at once: each waits until all four have begun.
  std::latch together(4);
  std::vector<Pending<std::thread::id>> ids;
  for (int i = 0; i < 4; ++i)
    ids.push_back(pool.Start([&] {
      together.arrive_and_wait();
      return std::this_thread::get_id();
    }));
  for (auto& id : ids) EXPECT_NE(id.get(), std::this_thread::get_id());

  Pending<void> failed = pool.Start([] { throw DosError(dos::kPermissionDenied, "locked"); });
  failed.wait();
  try {
    failed.get();
    ADD_FAILURE() << "the failure was lost";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number, dos::kPermissionDenied);
  }
}

// A pool of one overlaps nothing: the work is done, on the caller's thread,
// before Start returns.
TEST(RequestPoolTest, APoolOfOneRunsTheWorkAtOnceWhereItIsHandedIn) {
  RequestPool pool(1);
  EXPECT_FALSE(pool.Overlaps());
  bool done = false;
  Pending<std::thread::id> id = pool.Start([&] {
    done = true;
    return std::this_thread::get_id();
  });
  EXPECT_TRUE(done);
  EXPECT_EQ(id.get(), std::this_thread::get_id());
}

// Work handed in is done before the pool goes, or changes its size: its
// caller may be waiting to take the result.
TEST(RequestPoolTest, WorkHandedInIsDoneBeforeThePoolGoes) {
  std::atomic<int> done = 0;
  {
    RequestPool pool(2);
    for (int i = 0; i < 50; ++i) pool.Start([&] { ++done; });
    pool.Resize(3);
    EXPECT_EQ(done, 50);
    for (int i = 0; i < 50; ++i) pool.Start([&] { ++done; });
  }
  EXPECT_EQ(done, 100);
}

// Every index once, four at a time on the pool's threads (each of the
// first four waits until all four have begun), and what each one threw kept
// under its index, the others going on meanwhile.
TEST(RequestPoolTest, ForEachDoesEveryIndexOnceSeveralAtATimeAndKeepsEachFailure) {
  RequestPool pool(4);
  std::latch together(4);
  std::vector<std::atomic<int>> made(100);
  const std::vector<std::exception_ptr> failures = pool.ForEach(made.size(), [&](std::size_t i) {
    if (i < 4) together.arrive_and_wait();
    ++made[i];
    if (i == 7) throw DosError(dos::kPermissionDenied, "locked");
    if (i == 50) throw std::runtime_error("power cut");
  });
  for (std::size_t i = 0; i < made.size(); ++i) EXPECT_EQ(made[i], 1) << i;
  ASSERT_EQ(failures.size(), made.size());
  for (std::size_t i = 0; i < failures.size(); ++i)
    EXPECT_EQ(failures[i] != nullptr, i == 7 || i == 50) << i;
  EXPECT_THROW(std::rethrow_exception(failures[7]), DosError);
  EXPECT_THROW(std::rethrow_exception(failures[50]), std::runtime_error);
}

TEST(RequestPoolTest, TheSettingIsACountFromOneTo32) {
  struct Case {
    const char* setting;
    std::optional<int> threads;
  } cases[] = {{"1", 1},
               {"16", 16},
               {"32", 32},
               {"0", std::nullopt},
               {"33", std::nullopt},
               {"-4", std::nullopt},
               {"8 ", std::nullopt},
               {"eight", std::nullopt},
               {"", std::nullopt}};
  for (const Case& c : cases)
    EXPECT_EQ(ParseRequestsInFlight(c.setting), c.threads) << '"' << c.setting << '"';
}

}  // namespace
}  // namespace fm
