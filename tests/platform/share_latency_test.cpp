/*
 * Checks a simulated network share by counting what it sends instead of timing it. File calls go
 * through a ShareLatency laid over a real POSIX file system, and it charges their requests and
 * bytes to a ShareLink. Where time must not matter, the link is handed a clock and a wait function
 * that stand still; where threads must really overlap, short real delays bring them together. A
 * counting file system put beneath the ShareLatency shows which calls it lets through side by
 * side.
 */
#include "platform/fake/share_latency.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <latch>
#include <mutex>
#include <thread>

#include "fixtures/test_run.h"
#include "platform/fake/forwarding_file_system.h"
#include "platform/posix/posix_file_system.h"

namespace fm {
namespace {

using Clock = ShareLink::Clock;

// The cast cuts off whatever is finer than a tick of the clock, so the time checks below compare
// within a tolerance.
Clock::duration Seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

double SecondsOf(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Each call costs the requests the model's table gives it, with the bytes
// it carries.
TEST(ShareLatencyTest, EachCallCostsItsRoundTripsAndBytes) {
  const std::vector<std::uint8_t> seven(7, 'w');
  struct Case {
    const char* what;
    std::function<void(FileSystem&)> calls;
    // Totals for the whole case, its opens included. Open, write, close is 2 for the open, 1 for
    // the write, 1 for the flush and 2 for the close: 6. A handle that goes out of scope without
    // Close is expected to add nothing, which is why a bare open stays at 2.
    std::uint64_t requests, bytes;
  } cases[] = {
      {"open", [](FileSystem& fs) { fs.Open("A.ARQ", 5, ShareMode::Shared); }, 2, 0},
      {"open of a file that is not there: the look for it, then the create",
       [](FileSystem& fs) { fs.Open("N.ARQ", 5, ShareMode::Shared); }, 3, 0},
      {"open exclusive: the records tested for another PC's lock, a lock and its unlock",
       [](FileSystem& fs) { fs.Open("A.ARQ", 5, ShareMode::Exclusive); }, 4, 0},
      {"proof of being alone: the records tested again",
       [](FileSystem& fs) { fs.Open("A.ARQ", 5, ShareMode::Exclusive)->ProveAlone(); }, 6, 0},
      {"open, close: the share marker's unlock, then the close",
       [](FileSystem& fs) { fs.Open("A.ARQ", 5, ShareMode::Shared)->Close(); }, 4, 0},
      {"open, read a record",
       [](FileSystem& fs) {
         // Records count from 1: at length 5 the ten bytes of A.ARQ are two records, and this
         // reads the second, "56789".
         std::vector<std::uint8_t> record(5);
         fs.Open("A.ARQ", 5, ShareMode::Shared)->Read(2, record);
       },
       3, 5},
      {"open, write a record, close: flushed at the close",
       [&](FileSystem& fs) {
         auto file = fs.Open("A.ARQ", 5, ShareMode::Shared);
         file->Write(1, std::span(seven).first(5));
         file->Close();
       },
       6, 5},
      {"open, write, sync, close: nothing left to flush at the close",
       [&](FileSystem& fs) {
         auto file = fs.Open("A.ARQ", 5, ShareMode::Shared);
         file->Write(1, std::span(seven).first(5));
         // Sync takes over the flush that Close would have sent, so the total stays at 6.
         file->Sync();
         file->Close();
       },
       6, 5},
      {"open, lock, unlock, length",
       [](FileSystem& fs) {
         auto file = fs.Open("A.ARQ", 5, ShareMode::Shared);
         file->LockWhole();
         file->UnlockWhole();
         file->LockRecord(1);
         file->UnlockRecord(1);
         file->ByteLength();
       },
       7, 0},
      {"exists, length",
       [](FileSystem& fs) {
         fs.Exists("A.ARQ");
         fs.Length("A.ARQ");
       },
       2, 0},
      {"rename, replace, delete",
       [](FileSystem& fs) {
         // Each step works on the name the step before it left, so their order matters.
         fs.Rename("A.ARQ", "A.ANT");
         fs.Replace("A.ANT", "B.ARQ");
         fs.Delete("B.ARQ");
       },
       3, 0},
      {"two deletions in one call: one after another",
       [](FileSystem& fs) {
         fs.DeleteEach({"A.ARQ", "Z.ARQ"});
       },
       2, 0},
      {"whole-file read", [](FileSystem& fs) { fs.ReadWhole("A.ARQ"); }, 3, 10},
      {"whole-file write", [&](FileSystem& fs) { fs.WriteWhole("C.ARQ", seven); }, 4, 7},
      {"empty", [](FileSystem& fs) { fs.Empty("C.ARQ"); }, 3, 0},
      {"search: two names found", [](FileSystem& fs) { fs.Find("*.ARQ"); }, 1, 200},
      {"search: none found", [](FileSystem& fs) { fs.Find("*.XYZ"); }, 1, 0},
      {"flush of everything with a written file open, then its close",
       [&](FileSystem& fs) {
         auto file = fs.Open("A.ARQ", 5, ShareMode::Shared);
         file->Write(1, std::span(seven).first(5));
         fs.SyncAll();
         file->Close();
       },
       7, 5},
  };
  // A new directory and link for each case: renames and deletions can't reach the next one, and
  // the counts start at zero. C.ARQ is therefore absent both when it is written and when it is
  // emptied.
  for (const Case& c : cases) {
    test::TempDir dir(test::TempDir::Kind::InMemory);
    std::ofstream(dir.path() / "A.ARQ", std::ios::binary) << "0123456789";
    // The second match for *.ARQ, and the second name for DeleteEach.
    std::ofstream(dir.path() / "Z.ARQ", std::ios::binary) << "z";
    posix::PosixFileSystem host(dir.path(), dir.path());
    // The clock stands at zero and the wait returns at once, so the table runs without delay and
    // just the counts are tested.
    ShareLink link(
        ShareTimes{}, [] { return Clock::time_point{}; }, [](Clock::time_point) {});
    ShareLatency share(host, link);
    c.calls(share);
    EXPECT_EQ(link.RequestsSent(), c.requests) << c.what;
    EXPECT_EQ(link.BytesSent(), c.bytes) << c.what;
  }
}

// Bytes wait for the bytes sent before them, by any thread; a request that
// carries none waits only for its reply.
TEST(ShareLatencyTest, TheLinksBandwidthIsSharedAndItsRoundTripsAreNot) {
  const Clock::time_point start{};
  Clock::time_point now = start;
  std::vector<double> replies;
  // One millisecond for a round trip and 1000 bytes a second. The wait notes the reply's time
  // without moving the clock, so one thread can play several whose requests overlap.
  ShareLink link(
      ShareTimes{0.001, 1000.0}, [&] { return now; },
      [&](Clock::time_point until) { replies.push_back(SecondsOf(until - start)); });
  link.Request(1000);  // a second on the link, from 0
  now = start + Seconds(0.5);
  link.Request();     // meanwhile, from another thread
  // Sent at 0.5, but the link is busy until 1.0; its 500 bytes take until 1.5 and the reply comes
  // at 1.501. Without the queue it would be 1.001.
  link.Request(500);  // behind the first second
  // Stops the test here if a reply is missing, since the lines below index all three.
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_NEAR(replies[0], 1.001, 1e-9);
  EXPECT_NEAR(replies[1], 0.501, 1e-9);
  EXPECT_NEAR(replies[2], 1.501, 1e-9);
}

// Threads that send at once have requests in flight together, up to the
// window; a reply waits a real moment here so that they meet.
TEST(ShareLatencyTest, RequestsOfSeveralThreadsAreInFlightUpToTheWindow) {
  for (int window : {3, 32}) {
    // No clock or wait is passed here, so the 20 ms round trip is real. It must outlast the spread
    // with which the threads leave the latch, or the peak would fall short.
    ShareLink link(ShareTimes{0.02, 1e9, window});
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&] {
        start.arrive_and_wait();
        link.Request();
      });
    for (std::thread& t : threads) t.join();
    // Eight threads against a window of 3 peak at 3; against 32 the threads are the limit, and the
    // peak is 8.
    EXPECT_EQ(link.MostInFlight(), std::min(window, kThreads)) << "window " << window;
  }
}

// The file system beneath, counting how many of its opens, renames and
// deletions are under way at once; each takes a real moment so that calls
// of several threads meet.
class CallsAtOnce : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  std::unique_ptr<RecordFile> Open(const std::string& name, int recordLength, ShareMode mode,
                                   bool keepAcrossExec) override {
    Meet during(*this);
    // The call beneath finishes before the guard is destroyed, so it counts as under way for its
    // whole length.
    return ForwardingFileSystem::Open(name, recordLength, mode, keepAcrossExec);
  }
  void Rename(const std::string& from, const std::string& to) override {
    Meet during(*this);
    ForwardingFileSystem::Rename(from, to);
  }
  void Delete(const std::string& name) override {
    Meet during(*this);
    ForwardingFileSystem::Delete(name);
  }
  // The highest count seen. The test reads it without the lock, after joining its threads.
  int most = 0;

 private:
  // Counts a call in when built and out when destroyed, even if the forwarded call throws.
  struct Meet {
    explicit Meet(CallsAtOnce& fs) : fs(fs) {
      {
        // The inner block frees the mutex before the sleep; held through it, the lock itself would
        // keep calls apart and hide whether the layer above does.
        std::lock_guard lock(fs.mutex_);
        // Raising the count and comparing it are one step under the lock: a second call arriving
        // during the first makes it 2, and that peak can't be missed.
        fs.most = std::max(fs.most, ++fs.now_);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~Meet() {
      std::lock_guard lock(fs.mutex_);
      --fs.now_;
    }
    CallsAtOnce& fs;
  };
  std::mutex mutex_;
  int now_ = 0;
};

// A create, rename or deletion holds its directory until its reply, as the
// client's kernel does; an open of a file that is there does not.
TEST(ShareLatencyTest, ChangesOfOneDirectoryGoOneAfterAnother) {
  auto number = [](const char* prefix, int i) { return prefix + std::to_string(i) + ".ARQ"; };
  struct Case {
    const char* what;
    std::function<void(FileSystem&, int)> call;
    // Whether calls of several threads are expected to overlap beneath the ShareLatency.
    bool together;
  } cases[] = {
      {"renames", [&](FileSystem& fs, int i) { fs.Rename(number("F", i), number("G", i)); }, false},
      {"deletions", [&](FileSystem& fs, int i) { fs.Delete(number("F", i)); }, false},
      {"creates", [&](FileSystem& fs, int i) { fs.Open(number("N", i), 1, ShareMode::Shared); },
       false},
      {"opens", [&](FileSystem& fs, int i) { fs.Open(number("F", i), 1, ShareMode::Shared); },
       true},
  };
  for (const Case& c : cases) {
    test::TempDir dir(test::TempDir::Kind::InMemory);
    constexpr int kThreads = 4;
    // Gives every thread a file of its own, F0.ARQ to F3.ARQ, so the directory is all that the
    // calls share. The N names stay absent, which makes their opens creates.
    for (int i = 0; i < kThreads; ++i)
      std::ofstream(dir.path() / number("F", i), std::ios::binary) << "f";
    posix::PosixFileSystem host(dir.path(), dir.path());
    // Placed under the ShareLatency, so it counts calls after that layer has held any of them
    // back.
    CallsAtOnce beneath(host);
    ShareLink link(
        ShareTimes{}, [] { return Clock::time_point{}; }, [](Clock::time_point) {});
    ShareLatency share(beneath, link);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    // The index is copied into the thread, as the loop goes on changing it.
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        c.call(share, i);
      });
    for (std::thread& t : threads) t.join();
    // How many opens meet depends on scheduling, so more than one is enough; changes to the
    // directory must peak at exactly one.
    if (c.together)
      EXPECT_GT(beneath.most, 1) << c.what;
    else
      EXPECT_EQ(beneath.most, 1) << c.what;
  }
}

}  // namespace
}  // namespace fm
