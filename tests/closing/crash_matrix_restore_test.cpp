// The support's restore of a stopped closing, itself cut by a power cut at
// each of its operations, in both orders: run again, it completes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "closing/crash_fixture.h"
#include "platform/dos_error.h"
#include "platform/record_cache.h"

namespace fm {
namespace {

using namespace crash;
using test::DataFiles;

// A closing stopped in its daily maintenance, then the restore cut at each
// of its own operations: run again, it completes the same way.
TEST(CrashMatrixRestore, ACutAnywhereInTheRestoreLeavesItToBeRunAgain) {
  const Reference& reference = Uninterrupted();
  // The stopped closing: disk full for good from the middle of the
  // maintenance on (the first rename of an agreement's entries).
  auto interrupted = [&](test::TestRun& t) {
    Pharmacy(t);
    FaultyFileSystem fs(t.hostFiles, {t.dataDir, t.driveRoot / "FRENTE"});
    fs.FailAt((reference.firstChange + reference.lastOperation) * 3 / 4, dos::kDiskFull, true);
    CountingConsole console(fs);
    Close(t, fs, console);
  };
  std::int64_t operations = 0;
  // The interrupted state, made once and laid out again for each cut.
  std::vector<std::pair<std::string, Bytes>> state;
  auto layOut = [&](test::TestRun& t) {
    for (const auto& [path, bytes] : state) {
      std::filesystem::create_directories((t.temp.path() / path).parent_path());
      std::ofstream(t.temp.path() / path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
  };
  {
    test::TestRun t(kInMemory);
    interrupted(t);
    ASSERT_TRUE(t.FileExists("FMENCMOV.ANT"));
    state = t.Snapshot();
    FaultyFileSystem fs(t.hostFiles, {t.dataDir});
    RecordCache files(fs);
    ASSERT_EQ(Restore(t, files), 0);
    operations = fs.Operations();
    ASSERT_EQ(DataFiles(t), reference.before);
  }
  int cuts = 0;
  for (Order order : {Order::DataFirst, Order::MetadataFirst}) {
    for (std::int64_t k = 1; k <= operations; ++k) {
      const std::string what =
          std::string(order == Order::DataFirst ? "data first" : "metadata first") +
          ", restore cut at operation " + std::to_string(k);
      test::TestRun t(kInMemory);
      layOut(t);
      FaultyFileSystem fs(t.hostFiles, {t.dataDir});
      fs.CutPowerAt(k);
      {
        RecordCache files(fs);
        try {
          Restore(t, files);
        } catch (const PowerCut&) {
        }
      }
      if (fs.Injected() == 0) continue;
      ++cuts;
      fs.RestoreDurableState(order, static_cast<std::uint64_t>(k));
      // Run again it completes, or there is nothing left to do: the cut fell
      // after the mark was moved aside, the last step.
      std::string said;
      const int status = Restore(t, t.files, &said);
      EXPECT_TRUE(status == 0 || (status == 1 && !t.FileExists("FMENCMOV.ANT")))
          << what << ": run again: " << said;
      EXPECT_EQ(DataFiles(t), reference.before) << what;
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(cuts, 0);
  std::printf("[ crash matrix ] restore: %d power cuts, each run again to the end\n", cuts);
}

}  // namespace
}  // namespace fm
