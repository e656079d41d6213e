// The delays of a network share, laid over any file system so that the
// benchmark can show what the closing costs where the data directory lies on
// a server. Each call that is a round trip to the server on a share waits a
// set time; the bytes it carries wait for the link's bandwidth, which every
// thread using the same link shares (a transfer waits for the ones before
// it, a request without bytes does not).
//
// What a call costs, in requests to the server:
//   open                       2 (the open, and the lock on the share marker)
//   close                      1, and 1 more to flush a file written since
//                              its last flush (a share flushes each file)
//   lock or unlock             1
//   read or write of a range   1, with its bytes (the record cache above
//                              sends only what it cannot answer itself)
//   length of an open file     1 (another PC may have changed it)
//   exists, length, rename,    1 each (deletions one after another: a
//   replace, delete, sync      client changes a directory one call at a time)
//   search                     1 a 64 KiB of the answer, ~100 bytes a name
//   whole-file read            3 (open, read, close), with its bytes
//   whole-file write, empty    4 (open, write, flush, close), with its bytes
//   flush of everything        1 for the directory, 1 for each open file
//                              written since its last flush
//   make folder, host path     2 (look, make), 1 (look)
// Nothing else is changed: every call goes on to the file system beneath.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "platform/file_system.h"

namespace fm {

struct ShareTimes {
  double roundTrip = 0.3e-3;            // seconds a request waits for its reply
  double bytesPerSecond = 100e6 / 8.0;  // 100 Mbit/s
};

// The link to the server: how long each request waits, shared by every file
// system and thread that sends through it.
class ShareLink {
 public:
  using Clock = std::chrono::steady_clock;
  // `now` and `waitUntil` stand in for the clock and the wait (for tests);
  // by default the steady clock, and a sleep finished by spinning so that
  // thousands of short waits add up to what they should.
  explicit ShareLink(ShareTimes times = {}, std::function<Clock::time_point()> now = {},
                     std::function<void(Clock::time_point)> waitUntil = {});

  // One request carrying `bytes` (either way): the bytes cross the link after
  // those sent before them, then the reply takes a round trip. Returns when
  // the reply would have come.
  void Request(std::uint64_t bytes = 0);
  void Requests(int count) {
    for (int i = 0; i < count; ++i) Request();
  }

  std::uint64_t RequestsSent() const { return requests_; }
  std::uint64_t BytesSent() const { return bytes_; }
  const ShareTimes& Times() const { return times_; }

 private:
  ShareTimes times_;
  std::function<Clock::time_point()> now_;
  std::function<void(Clock::time_point)> waitUntil_;
  std::mutex mutex_;
  Clock::time_point linkFreeAt_{};  // when the bytes sent so far have crossed
  std::atomic<std::uint64_t> requests_{0};
  std::atomic<std::uint64_t> bytes_{0};
};

class ShareFile;

class ShareLatency : public FileSystem {
 public:
  ShareLatency(FileSystem& beneath, ShareLink& link);

  std::unique_ptr<RecordFile> Open(const std::string& name, int recordLength, ShareMode mode,
                                   bool keepAcrossExec = false) override;
  bool Exists(const std::string& name) override;
  std::int64_t Length(const std::string& name) override;
  void Rename(const std::string& from, const std::string& to) override;
  void Replace(const std::string& from, const std::string& to) override;
  void Delete(const std::string& name) override;
  void DeleteEach(const std::vector<std::string>& names) override;
  std::vector<std::string> Find(const std::string& pattern) override;
  void Empty(const std::string& name) override;
  void WriteWhole(const std::string& name, std::span<const std::uint8_t> bytes) override;
  std::vector<std::uint8_t> ReadWhole(const std::string& name) override;
  void SyncAll() override;
  void MakeFolder(const std::string& name) override;
  std::filesystem::path HostPath(const std::string& name) override;

 private:
  FileSystem& beneath_;
  ShareLink& link_;
  // The files open through this model (shared with them, so that either may
  // go first).
  std::shared_ptr<std::unordered_set<ShareFile*>> open_;
};

}  // namespace fm
