// What the crash tests share: the small month-end pharmacy with pending
// quotes in both quote files, yesterday's safety archive and the week's kept
// archives; one closing over a model of its disk that believes only the
// host's own flushes, the safety archive's included (on a local disk, or on
// a network share where each file is flushed while open), with sales
// another PC records meanwhile when asked; the uninterrupted closing's
// result; and the checks that nothing was lost after a stop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fixtures/modelled_disk.h"
#include "fixtures/small_pharmacy.h"
#include "fixtures/test_run.h"
#include "platform/fake/faulty_file_system.h"

namespace fm::crash {

using test::Bytes;
using test::Files;
using Order = FaultyFileSystem::CrashOrder;

inline constexpr auto kInMemory = test::TempDir::Kind::InMemory;

// The closings here keep several requests in flight together, as on a
// share (platform/request_pool.h): the faults and cuts fall on requests made
// in any order between two flush points.
inline constexpr int kRequestsInFlight = 4;

// Where the data directory lies, as the host file system flushes it.
enum class Disk { Local, Share };

void Pharmacy(test::TestRun& t);

// The disk of one crash run: the data directory, FRENTE and the kept
// archives' folder tracked.
struct CrashDisk : test::ModelledDisk {
  CrashDisk(const test::TestRun& t, Disk disk);
};

// Reads the operation count at every key, so that the key that starts the
// quote compaction tells where the files begin to change.
class CountingConsole : public FakeConsole {
 public:
  explicit CountingConsole(const FaultyFileSystem& fs) : fs_(fs) {}
  std::string PollKey() override;
  std::vector<std::int64_t> keysAt;

 private:
  const FaultyFileSystem& fs_;
};

// Sales another PC records after the movement pass, each written at the end
// of its file without a lock and flushed, over the same faulty file system:
// one in FMVVISTA.AMV as the month-end maintenance begins, one in
// FMVPRAVU.AMV, merged by then, as the roll-forward begins.
struct SalesAfterThePass {
  int made = 0;               // how many were written and flushed
  bool cutDuringOne = false;  // the power failed while the other PC wrote
  std::int64_t firstAt = 0;   // the operation the first one began with
};
inline constexpr int kSalesAfterThePass = 2;
// The pharmacy's files with the first `made` of those sales in them.
Files WithSales(Files files, int made);

// What one closing over the model came to.
struct Closed {
  bool cut = false;  // the power was cut
  // The digest of the safety archive, once it was finished; and whether
  // its copy for the day was kept then.
  std::optional<std::uint32_t> archived;
  bool kept = false;
  // The operation count once the quote files' last change was flushed.
  std::int64_t queueFlushed = 0;
};

// One closing over the disk's model, answered throughout (a key for each
// retry of a fault, ESC for one that stays), with the sales when `sales` is
// given; the safety archive written within it, its steps counted among the
// disk's operations.
Closed Close(test::TestRun& t, CrashDisk& disk, CountingConsole& console,
             SalesAfterThePass* sales = nullptr);

// The restore's exit status; what it said goes to `said`. A power cut stops
// it with an exception.
int Restore(test::TestRun& t, FileSystem& files, std::string* said = nullptr);

struct Reference {
  Disk disk = Disk::Local;
  Files before;
  Files after;
  std::string printout;
  std::multiset<Bytes> pending;
  std::uint32_t archived = 0;  // the digest of the closing's safety archive
  std::int64_t firstChange = 0;
  std::int64_t lastOperation = 0;
  std::int64_t queueFlushed = 0;
  std::int64_t firstSale = 0;  // with the sales after the pass
};
// The uninterrupted closing on `disk`, with or without the sales after the
// pass, made once each.
const Reference& Uninterrupted(Disk disk = Disk::Local, bool salesAfterThePass = false);

// The checks after a stop at operation `at` (0: after the hand-off, which
// `handedOff` says) of a closing that came to `closed`; `what` names it for
// the failure messages. After the hand-off the day is finished on the disk
// itself; a stop before may leave the closing's previous versions, with its
// mark, for the next start to remove. With `sales`, every sale made is in
// the new day's file once the date moved on, and kept by the restore
// otherwise: the day closed again then counts it.
void ExpectNothingLost(test::TestRun& t, const Reference& reference, const Closed& closed,
                       std::int64_t at, const std::string& what, bool handedOff = false,
                       const SalesAfterThePass* sales = nullptr);

// What the stops checked so far came to: the day moved on, nothing changed
// (no mark), or restored and closed again alike.
struct Outcomes {
  int movedOn = 0, unchanged = 0, restored = 0;
};
extern Outcomes outcomes;

}  // namespace fm::crash
