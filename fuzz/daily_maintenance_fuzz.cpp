// A whole daily maintenance over a pharmacy whose files come from the input
// (data_set.h): the walk-in customers' entries and day's movements, the
// agreements with their entry and movement files, the statistics, and
// whatever else the input names. The files are held in memory beneath the
// record cache, so a run costs no system call.
//
// The maintenance may end in the error trap (a DosError shown on the fatal
// screen and the hand-off to the menu); anything else that escapes it, a
// crash or a sanitizer report, is a fault. Whatever the end, a rebuilt file
// holds whole records and nothing outside the data directory changed; a
// maintenance that completes leaves in each entry file exactly the open
// entries of its previous version and of the day's movements.
#include <cstdint>

#include "data_set.h"
#include "files/slots.h"
#include "files/stat_file.h"
#include "hand_off.h"
#include "maintenance/daily_maintenance.h"
#include "platform/dos_error.h"
#include "platform/fake/memory_platform.h"
#include "promises.h"
#include "run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fm;
  const fuzz::DataSet set = fuzz::DataSet::Decode({data, size});
  MemoryPlatform m;
  m.console.keepSnapshots = false;
  set.PutInto(m.disk);
  const fuzz::TreeState before = fuzz::TreeState::Outside(m.disk);
  const std::vector<fuzz::ExpectedMerge> merges = fuzz::ExpectedMerges(m.disk);
  const bool ambiguous = fuzz::NamesDifferOnlyInCase(m.disk);

  Run run(m.platform);
  run.shared = SharedInts{0, 1, 0};
  run.daily.KeyTable.assign(2, KeyRow{});
  // Keys for the fatal screen, should the maintenance end there (after the
  // keys typed ahead that the screen drops).
  m.console.Wait(1).Type("xx");
  // No other PC holds anything here: a wait for a lock is a wait on itself.
  m.console.onPause = [](int pauses) {
    if (pauses > 30) fuzz::Broken("the maintenance waits for a lock it holds itself");
  };
  bool completed = false;
  try {
    try {
      LoadStatistics(run);
      OpenSlot(run, slot::kProduct, "FMPROD.ARQ", 100);
      DailyMaintenance(run);
      completed = true;
    } catch (const DosError&) {
      // A failure outside any guarded operation.
    }
  } catch (const HandOff&) {
  }
  try {
    // What the cache holds back goes out here, and may fail as any write.
    CloseAllSlots(run);
  } catch (const HandOff&) {
    completed = false;
  } catch (const OutOfKeys&) {
    completed = false;
  }
  fuzz::NothingChangedOutside(m.disk, before);
  if (!ambiguous) fuzz::RebuiltFilesHoldWholeRecords(m.disk);
  if (completed && !ambiguous) fuzz::MergesKeptEveryOpenEntry(m.disk, merges);
  return 0;
}
