#include "platform/fake/share_latency.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "fixtures/test_run.h"
#include "platform/posix/posix_file_system.h"

namespace fm {
namespace {

using Clock = ShareLink::Clock;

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
    std::uint64_t requests, bytes;
  } cases[] = {
      {"open", [](FileSystem& fs) { fs.Open("A.ARQ", 5, ShareMode::Shared); }, 2, 0},
      {"open, close", [](FileSystem& fs) { fs.Open("A.ARQ", 5, ShareMode::Shared)->Close(); }, 3,
       0},
      {"open, read a record",
       [](FileSystem& fs) {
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
       5, 5},
      {"open, write, sync, close: nothing left to flush at the close",
       [&](FileSystem& fs) {
         auto file = fs.Open("A.ARQ", 5, ShareMode::Shared);
         file->Write(1, std::span(seven).first(5));
         file->Sync();
         file->Close();
       },
       5, 5},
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
       6, 5},
  };
  for (const Case& c : cases) {
    test::TempDir dir(test::TempDir::Kind::InMemory);
    std::ofstream(dir.path() / "A.ARQ", std::ios::binary) << "0123456789";
    std::ofstream(dir.path() / "Z.ARQ", std::ios::binary) << "z";
    posix::PosixFileSystem host(dir.path(), dir.path());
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
  ShareLink link(
      ShareTimes{0.001, 1000.0}, [&] { return now; },
      [&](Clock::time_point until) { replies.push_back(SecondsOf(until - start)); });
  link.Request(1000);  // a second on the link, from 0
  now = start + Seconds(0.5);
  link.Request();     // meanwhile, from another thread
  link.Request(500);  // behind the first second
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_NEAR(replies[0], 1.001, 1e-9);
  EXPECT_NEAR(replies[1], 0.501, 1e-9);
  EXPECT_NEAR(replies[2], 1.501, 1e-9);
}

}  // namespace
}  // namespace fm
