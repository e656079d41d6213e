// The delays of a network share, laid over any file system so that the
// benchmark can show what the closing costs where the data directory lies on
// a server. Each call that is a round trip to the server on a share waits a
// set time; the bytes it carries wait for the link's bandwidth, which every
// thread using the same link shares (a transfer waits for the ones before
// it, a request without bytes does not). Requests of several threads are in
// flight together, up to the client's window (its credits on SMB); a call
// that changes a directory (a create, rename or deletion) holds that
// directory until its reply, as the client's kernel does, so such calls in
// one directory go one after another whatever the threads.
//
// What a call costs, in requests to the server, as the Linux SMB client
// sends them:
//   open                       2 (the open, and the lock on the share marker);
//                              1 more to look for a file that is not there,
//                              whose create then holds the directory;
//                              exclusive: 2 more to test the records for
//                              another PC's lock (a lock, and its unlock)
//   ProveAlone                 2 (that test again: no lease on a share)
//   close                      2 (the share marker's unlock, the close), and
//                              1 more to flush a file written since its last
//                              flush (a share flushes each file)
//   lock or unlock             1
//   read or write of a range   1, with its bytes (the record cache above
//                              sends only what it cannot answer itself)
//   length of an open file     1 (another PC may have changed it)
//   exists, length             1 each
//   rename, replace, delete    1 each, holding the directory
//   sync                       1
//   search                     1 a 64 KiB of the answer, ~100 bytes a name
//   whole-file read            3 (open, read, close), with its bytes
//   whole-file write, empty    4 (open, write, flush, close), with its bytes
//   flush of everything        1 for the directory, 1 for each open file
//                              written since its last flush
//   make folder, host path     2 (look, make: holding the directory), 1 (look)
// Nothing else is changed: every call goes on to the file system beneath.
// Safe for several threads, as the FileSystem contract asks.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "platform/file_system.h"

namespace fm {

struct ShareTimes {
  double roundTrip = 0.3e-3;            // seconds a request waits for its reply
  double bytesPerSecond = 100e6 / 8.0;  // 100 Mbit/s
  int inFlight = 32;                    // requests under way at once, at most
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

  // One request carrying `bytes` (either way): it waits for room in the
  // window, its bytes cross the link after those sent before them, then the
  // reply takes a round trip. Returns when the reply would have come.
  void Request(std::uint64_t bytes = 0);
  void Requests(int count) {
    for (int i = 0; i < count; ++i) Request();
  }

  std::uint64_t RequestsSent() const { return requests_; }
  std::uint64_t BytesSent() const { return bytes_; }
  // The most requests that were under way at once.
  int MostInFlight() const { return mostInFlight_; }
  const ShareTimes& Times() const { return times_; }

 private:
  ShareTimes times_;
  std::function<Clock::time_point()> now_;
  std::function<void(Clock::time_point)> waitUntil_;
  std::mutex mutex_;
  std::condition_variable roomInWindow_;
  int inFlight_ = 0;
  std::atomic<int> mostInFlight_{0};
  Clock::time_point linkFreeAt_{};  // when the bytes sent so far have crossed
  std::atomic<std::uint64_t> requests_{0};
  std::atomic<std::uint64_t> bytes_{0};
};

// What one file system sends through a link (which may carry others'
// requests too), counted as it is sent.
class ShareTraffic {
 public:
  explicit ShareTraffic(ShareLink& link) : link_(link) {}
  void Request(std::uint64_t bytes = 0) {
    ++requests_;
    bytes_ += bytes;
    link_.Request(bytes);
  }
  void Requests(int count) {
    for (int i = 0; i < count; ++i) Request();
  }
  std::uint64_t RequestsSent() const { return requests_; }
  std::uint64_t BytesSent() const { return bytes_; }

 private:
  ShareLink& link_;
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
  std::vector<FoundLink> FindLinks(const std::string& pattern) override;
  void Empty(const std::string& name) override;
  void WriteWhole(const std::string& name, std::span<const std::uint8_t> bytes) override;
  std::vector<std::uint8_t> ReadWhole(const std::string& name) override;
  void SyncAll() override;
  void MakeFolder(const std::string& name) override;
  std::filesystem::path HostPath(const std::string& name) override;

  // What this file system sent, of all the link carried.
  const ShareTraffic& Traffic() const { return link_; }

  // The files open through this model, shared with them so that either may
  // go first.
  struct Registry {
    std::mutex mutex;
    std::unordered_set<ShareFile*> files;
  };

 private:
  // The directory `name` lies in, held by a call that changes it.
  std::unique_lock<std::mutex> HoldDirectoryOf(const std::string& name);

  FileSystem& beneath_;
  ShareTraffic link_;
  std::shared_ptr<Registry> open_;
  std::mutex directoriesMutex_;
  std::map<std::string, std::mutex> directories_;  // by the name's folder part
};

}  // namespace fm
