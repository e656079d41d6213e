// What the crash tests share: the small month-end pharmacy with pending
// quotes in both quote files, one closing over the fault-injecting file
// system (the archive's work counted with it), the uninterrupted closing's
// result, and the checks that nothing was lost after a stop.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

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

void Pharmacy(test::TestRun& t);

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

// One closing over the faulty file system, answered throughout (a key for
// each retry of a fault, ESC for one that stays), with the sales when
// `sales` is given; true when the power was cut.
bool Close(test::TestRun& t, FaultyFileSystem& fs, CountingConsole& console,
           SalesAfterThePass* sales = nullptr);

// The restore's exit status; what it said goes to `said`. A power cut stops
// it with an exception.
int Restore(test::TestRun& t, FileSystem& files, std::string* said = nullptr);

struct Reference {
  Files before;
  Files after;
  std::string printout;
  std::multiset<Bytes> pending;
  std::int64_t firstChange = 0;
  std::int64_t lastOperation = 0;
  std::int64_t firstSale = 0;  // with the sales after the pass
};
// The uninterrupted closing, with or without the sales after the pass, made
// once each.
const Reference& Uninterrupted(bool salesAfterThePass = false);

// The checks after a stop; `what` names it for the failure messages. After
// the hand-off (`handedOff`) the day is finished on the disk itself; a stop
// before may leave the closing's previous versions, with its mark, for the
// next start to remove. With `sales`, every sale made is in the new day's
// file once the date moved on, and kept by the restore otherwise: the day
// closed again then counts it.
void ExpectNothingLost(test::TestRun& t, const std::string& what, bool handedOff = false,
                       const SalesAfterThePass* sales = nullptr);

// What the stops checked so far came to: the day moved on, nothing changed
// (no mark), or restored and closed again alike.
struct Outcomes {
  int movedOn = 0, unchanged = 0, restored = 0;
};
extern Outcomes outcomes;

}  // namespace fm::crash
