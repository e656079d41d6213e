// The suite's DOS and Windows PCs, for real: a file server (smbd) shares the
// data directory, and an SMB client plays a PC of the shop while the daily
// maintenance rebuilds an agreement's entry file. What the PC holds makes
// the maintenance wait; what it writes, before or after, is never lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "files/stat_file.h"
#include "fixtures/receivable_builders.h"
#include "fixtures/samba_server.h"
#include "fixtures/test_run.h"
#include "maintenance/daily_maintenance.h"
#include "platform/fake/forwarding_file_system.h"

namespace fm {
namespace {

using test::Bytes;
using test::EntryBuilder;

constexpr int kEntry = AgreementEntryRecord::kLength;

std::string Hex(const Bytes& bytes) {
  std::string hex;
  for (std::uint8_t b : bytes) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

Bytes Entry(std::int16_t code, std::uint8_t filler) {
  return EntryBuilder{code, 1, 10.0 + code, filler}.Bytes(kEntry);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Agreement 1 (FM00019) with two open entries and a movement of the day.
struct Agreement {
  Bytes first = Entry(4, 0x10), second = Entry(8, 0x11), moved = Entry(6, 0x20);
  void WriteTo(const test::TestRun& t) const {
    t.WriteFile("FMCONV.ARQ", test::AgreementFile({{100}}));
    t.WriteFile("FM00019.ARQ", Concat({first, second}));
    t.WriteFile("FM00019.AMV", moved);
  }
};

bool SaysLockWait(const TextScreen& screen) {
  return screen.RowText(23).find("Acesso bloqueado. Aguarde...") != std::string::npos;
}

TEST(SambaPcs, WhatAPcHoldsIsWaitedForAndWhatItWroteMeanwhileIsInTheRebuiltFile) {
  struct Hold {
    const char* what;
    const char* file;  // the PC has it open
    const char* open;  // as "shared" or "denyall"
    bool locksRecord;  // and record 1 locked
  } holds[] = {
      {"a record lock on the movement file", "FM00019.AMV", "shared", true},
      {"a record lock on the entry file", "FM00019.ARQ", "shared", true},
      {"a plain open of the entry file", "FM00019.ARQ", "shared", false},
      {"a deny-all open of the entry file", "FM00019.ARQ", "denyall", false},
  };
  for (const char* protocol : {"smb1", "smb3"}) {
    for (const Hold& hold : holds) {
      SCOPED_TRACE(std::string(protocol) + ", " + hold.what);
      test::TestRun t;
      const Agreement agreement;
      agreement.WriteTo(t);
      test::SambaServer server(t.dataDir);
      test::SmbPc pc(server, protocol);
      ASSERT_EQ(pc.Do(std::string("open ") + hold.file + " " + hold.open), "ok");
      if (hold.locksRecord) {
        ASSERT_EQ(pc.Do("lock 0 28"), "ok");
      }
      LoadStatistics(t.run);

      // While it waits, the PC writes one more entry (at the end of the
      // file it holds) and lets go.
      const bool onMovements = std::string(hold.file).ends_with(".AMV");
      const Bytes written = onMovements ? Entry(2, 0x30) : Entry(9, 0x31);
      const std::size_t at = onMovements ? kEntry : 2 * kEntry;
      bool untouchedWhileHeld = false;
      t.console.onPause = [&](int pause) {
        if (pause != 1) return;
        untouchedWhileHeld = !t.FileExists("FM00019.ANT");
        EXPECT_EQ(pc.Do("write " + std::to_string(at) + " " + Hex(written)), "ok");
        if (hold.locksRecord) {
          EXPECT_EQ(pc.Do("unlock 0 28"), "ok");
        }
        EXPECT_EQ(pc.Do("close"), "ok");
      };

      DailyMaintenance(t.run);

      ASSERT_GE(t.console.pauses, 1);
      EXPECT_TRUE(SaysLockWait(t.console.snapshots.front()));
      EXPECT_TRUE(untouchedWhileHeld);
      const auto named =
          std::find_if(t.journal.events.begin(), t.journal.events.end(), [&](const std::string& e) {
            return e.starts_with("error 70 (") && e.find(hold.file) != std::string::npos;
          });
      EXPECT_NE(named, t.journal.events.end()) << "the journal names the file waited on";
      const Bytes expected =
          onMovements ? Concat({written, agreement.first, agreement.moved, agreement.second})
                      : Concat({agreement.first, agreement.moved, agreement.second, written});
      EXPECT_EQ(t.ReadFile("FM00019.ARQ"), expected);
    }
  }
}

// Asks, at the rename of the entry file to its .ANT name (the closing holds
// it alone then), the PC to open it, and goes on once the PC's open waits.
class PcOpensAtTheRename : public ForwardingFileSystem {
 public:
  PcOpensAtTheRename(FileSystem& real, test::SmbPc& pc) : ForwardingFileSystem(real), pc_(pc) {}
  void Rename(const std::string& from, const std::string& to) override {
    if (from == "FM00019.ARQ") {
      pc_.Send("open FM00019.ARQ shared");
      using namespace std::chrono_literals;
      for (auto waited = 0ms; !test::OurLeaseIsBeingBroken() && waited < 10s; waited += 5ms)
        std::this_thread::sleep_for(5ms);
      heldBack = test::OurLeaseIsBeingBroken();
    }
    real_.Rename(from, to);
  }
  bool heldBack = false;

 private:
  test::SmbPc& pc_;
};

TEST(SambaPcs, APcThatOpensWhileTheClosingHoldsTheFileWaitsAndThenReachesTheNewFile) {
  for (const char* protocol : {"smb1", "smb3"}) {
    SCOPED_TRACE(protocol);
    test::TestRun t;
    const Agreement agreement;
    agreement.WriteTo(t);
    test::SambaServer server(t.dataDir);
    test::SmbPc pc(server, protocol);
    PcOpensAtTheRename files(t.files, pc);
    Platform platform = t.platform.With(files);
    fm::Run run(platform);
    LoadStatistics(run);

    DailyMaintenance(run);

    EXPECT_TRUE(files.heldBack);
    ASSERT_EQ(pc.Answer(), "ok");
    const Bytes rebuilt = Concat({agreement.first, agreement.moved, agreement.second});
    const Bytes late = Entry(12, 0x40);
    EXPECT_EQ(pc.Do("write " + std::to_string(rebuilt.size()) + " " + Hex(late)), "ok");
    EXPECT_EQ(pc.Do("close"), "ok");
    EXPECT_EQ(t.ReadFile("FM00019.ARQ"), Concat({rebuilt, late}));
    EXPECT_EQ(t.ReadFile("FM00019.ANT"), Concat({agreement.first, agreement.second}));
    EXPECT_NE(std::find(t.journal.events.begin(), t.journal.events.end(),
                        "FM00019.ARQ: another open waited while the closing held the file alone, "
                        "and goes ahead now"),
              t.journal.events.end());
  }
}

TEST(SambaPcs, APcCannotLockOrWriteWhatTheClosingHoldsLocked) {
  for (const char* protocol : {"smb1", "smb3"}) {
    SCOPED_TRACE(protocol);
    test::TestRun t;
    t.WriteFile("FMCRAVUL.ARQ", Bytes(23 * 4, 0x55));
    test::SambaServer server(t.dataDir);
    test::SmbPc pc(server, protocol);
    auto closing = t.files.Open("FMCRAVUL.ARQ", 23, ShareMode::Shared);
    closing->LockRecord(2);
    ASSERT_EQ(pc.Do("open FMCRAVUL.ARQ shared"), "ok");
    EXPECT_TRUE(pc.Do("lock 23 23").starts_with("refused"));
    EXPECT_TRUE(pc.Do("write 30 41").starts_with("error"));
    EXPECT_EQ(pc.Do("lock 46 23"), "ok") << "a record the closing does not hold";
    closing->UnlockRecord(2);
    EXPECT_EQ(pc.Do("lock 23 23"), "ok");
    EXPECT_EQ(pc.Do("close"), "ok");
    EXPECT_EQ(t.ReadFile("FMCRAVUL.ARQ"), Bytes(23 * 4, 0x55));
  }
}

}  // namespace
}  // namespace fm
