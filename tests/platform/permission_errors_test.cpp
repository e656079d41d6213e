// A data directory the closing may not write is a fault of the installation
// (75, which ends the run), never "another PC" (70, which the error trap
// waits on for ever). Each case runs in a child process that cannot write
// the directory: as the user nobody (root writes everywhere), in a mount
// namespace of its own where the directory is mounted read-only, or with the
// files made immutable.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "closing/closing_sequence.h"
#include "fixtures/builders.h"
#include "fixtures/test_run.h"
#include "platform/dos_error.h"
#include "platform/posix/posix_file_system.h"
#include "platform/record_cache.h"

namespace fm {
namespace {

using test::Bytes;

enum class Refusal { NotOurs, ReadOnlyDisk, Immutable };

const char* NameOf(Refusal r) {
  return r == Refusal::NotOurs        ? "not ours"
         : r == Refusal::ReadOnlyDisk ? "read-only disk"
                                      : "immutable";
}

constexpr int kCannotSetUp = 255;

// Makes this (child) process unable to write `dir`; false when the host
// does not let it.
bool Refuse(Refusal refusal, const std::filesystem::path& dir) {
  switch (refusal) {
    case Refusal::NotOurs:
      if (geteuid() != 0) return true;  // the parent made the directory read-only
      return setgid(65534) == 0 && setuid(65534) == 0;
    case Refusal::ReadOnlyDisk:
      if (unshare(geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
      return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
             mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
             mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    case Refusal::Immutable:
      return true;  // set by the parent
  }
  return false;
}

// The DOS number that `op` throws in a child process refused the data
// directory's writes (0 when it throws none); kCannotSetUp when the host
// cannot make the refusal.
int InRefusedChild(test::TestRun& t, Refusal refusal, const std::function<void(FileSystem&)>& op) {
  // The directories readable by all, as installed; nobody may not write
  // them since they belong to root.
  std::filesystem::permissions(t.temp.path(), std::filesystem::perms(0755));
  std::filesystem::permissions(t.dataDir, std::filesystem::perms(0755));
  const bool immutable = refusal == Refusal::Immutable;
  if (refusal == Refusal::NotOurs && geteuid() != 0) {
    std::filesystem::permissions(t.dataDir, std::filesystem::perms(0555));
    for (const auto& e : std::filesystem::directory_iterator(t.dataDir))
      std::filesystem::permissions(e.path(), std::filesystem::perms(0444));
  }
  if (immutable) {
    for (const auto& e : std::filesystem::directory_iterator(t.dataDir))
      if (std::system(("chattr +i '" + e.path().string() + "' 2>/dev/null").c_str()) != 0)
        return kCannotSetUp;
  }
  const pid_t child = fork();
  if (child == 0) {
    if (!Refuse(refusal, t.dataDir)) _exit(kCannotSetUp);
    int number = 0;
    try {
      posix::PosixFileSystem host(t.dataDir, t.driveRoot);
      RecordCache files(host);
      op(files);
    } catch (const DosError& e) {
      number = e.number;
    }
    _exit(number);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (immutable)
    for (const auto& e : std::filesystem::directory_iterator(t.dataDir))
      if (std::system(("chattr -i '" + e.path().string() + "'").c_str()) != 0)
        ADD_FAILURE() << "cannot make " << e.path() << " mutable again";
  std::filesystem::permissions(t.dataDir, std::filesystem::perms(0755));
  return WIFEXITED(status) ? WEXITSTATUS(status) : kCannotSetUp;
}

struct Operation {
  const char* name;
  std::function<void(FileSystem&)> op;
  bool onFiles;  // refused by an immutable file (the others need the directory)
};

const Operation kOperations[] = {
    {"create", [](FileSystem& fs) { fs.Open("NOVO.ARQ", 10, ShareMode::Shared); }, false},
    {"open exclusive", [](FileSystem& fs) { fs.Open("FMPARAM.ARQ", 500, ShareMode::Exclusive); },
     true},
    {"lock", [](FileSystem& fs) { fs.Open("FMPARAM.ARQ", 500, ShareMode::Shared)->LockRecord(1); },
     true},
    {"write",
     [](FileSystem& fs) {
       fs.Open("FMPARAM.ARQ", 500, ShareMode::Shared)->Write(1, Bytes(500, 'p'));
     },
     true},
    {"rename", [](FileSystem& fs) { fs.Rename("FMPARAM.ARQ", "FMPARAM.ANT"); }, true},
    {"delete", [](FileSystem& fs) { fs.Delete("FMPARAM.ARQ"); }, true},
    {"empty", [](FileSystem& fs) { fs.Empty("FMPARAM.ARQ"); }, true},
    {"write whole", [](FileSystem& fs) { fs.WriteWhole("FMENCMOV.ANT", {}); }, false},
};

TEST(PermissionErrors, AFileOrDirectoryTheClosingMayNotWriteIsAnAccessError) {
  for (Refusal refusal : {Refusal::NotOurs, Refusal::ReadOnlyDisk, Refusal::Immutable}) {
    for (const Operation& o : kOperations) {
      if (refusal == Refusal::Immutable && !o.onFiles) continue;
      test::TestRun t;
      t.WriteFile("FMPARAM.ARQ", Bytes(500, 'o'));
      const int number = InRefusedChild(t, refusal, o.op);
      if (number == kCannotSetUp) {
        std::printf("%s: not possible on this host\n", NameOf(refusal));
        break;
      }
      EXPECT_EQ(number, dos::kPathFileAccess) << NameOf(refusal) << ", " << o.name;
      EXPECT_EQ(t.ReadFile("FMPARAM.ARQ"), Bytes(500, 'o')) << NameOf(refusal) << ", " << o.name;
    }
  }
}

TEST(PermissionErrors, WhatMayBeReadIsStillRead) {
  test::TestRun t;
  t.WriteFile("FMPARAM.ARQ", Bytes(500, 'o'));
  const int number = InRefusedChild(t, Refusal::ReadOnlyDisk, [](FileSystem& fs) {
    if (fs.ReadWhole("FMPARAM.ARQ") != Bytes(500, 'o')) throw DosError(1, "whole");
    Bytes record(500);
    fs.Open("FMPARAM.ARQ", 500, ShareMode::Shared)->Read(1, record);
    if (record != Bytes(500, 'o')) throw DosError(2, "record");
  });
  if (number == kCannotSetUp) GTEST_SKIP() << "no read-only mount on this host";
  EXPECT_EQ(number, 0);
}

TEST(PermissionErrors, AClosingOnAReadOnlyDataDirectoryEndsOnTheFatalScreenWithError75) {
  test::TestRun t;
  test::ParamBuilder p;
  t.WriteFile("FMPARAM.ARQ", p.Bytes());
  t.WriteFile("FMLOCK.ARQ", {});
  // The closing runs in the child over the directory mounted read-only; the
  // child's exit status is the number the fatal screen shows.
  const int number = InRefusedChild(t, Refusal::ReadOnlyDisk, [&](FileSystem& fs) {
    FakeConsole console;
    for (int i = 0; i < 4; ++i) console.Wait(1).Type("x");
    Platform platform = t.platform.With(console, fs);
    fm::Run run(platform);
    run.shared = SharedInts{0, 1, 0};
    RunAndHandOff(run);
    for (const TextScreen& screen : console.snapshots) {
      const std::string row = screen.RowText(22, 7, 15);
      if (row.rfind("Erro ", 0) == 0) throw DosError(std::atoi(row.c_str() + 5), row);
    }
  });
  if (number == kCannotSetUp) GTEST_SKIP() << "no read-only mount on this host";
  EXPECT_EQ(number, dos::kPathFileAccess);
}

}  // namespace
}  // namespace fm
