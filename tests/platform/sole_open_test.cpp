// An exclusive open sees every other open of the file on this machine, not
// only the share marker of the suite's own programs, and holds the others
// back while it needs the file alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "files/slots.h"
#include "fixtures/test_run.h"
#include "platform/dos_error.h"
#include "platform/posix/posix_file_system.h"

namespace fm::posix {
namespace {

using test::ErrorOf;

class SoleOpenTest : public ::testing::Test {
 protected:
  SoleOpenTest() { t.WriteFile("FM00019.ARQ", test::Bytes(56, 'a')); }
  std::string Path() const { return t.Data("FM00019.ARQ").string(); }

  test::TestRun t;
  PosixFileSystem& fs = t.hostFiles;
};

TEST_F(SoleOpenTest, AnyOtherDescriptorOfTheFileIsAnotherOpen) {
  // A PC through the file server is a descriptor of the server's; a local
  // program's is the same thing. Neither takes the suite's share marker.
  for (int flags : {O_RDONLY, O_RDWR}) {
    const int other = ::open(Path().c_str(), flags);
    ASSERT_GE(other, 0);
    EXPECT_EQ(ErrorOf([&] { fs.Open("FM00019.ARQ", 28, ShareMode::Exclusive); }),
              dos::kPermissionDenied)
        << flags;
    ::close(other);
    auto alone = fs.Open("FM00019.ARQ", 28, ShareMode::Exclusive);
    EXPECT_EQ(alone->SoleOpenUnproved(), "");
  }
}

// Starts a process that opens `path` the plain way and says "opened" on the
// pipe it returns once its open is through.
int OpenInAnotherProcess(const std::string& path, pid_t& child) {
  int said[2];
  if (::pipe(said) != 0) return -1;
  child = ::fork();
  if (child == 0) {
    ::close(said[0]);
    const int fd = ::open(path.c_str(), O_RDWR);
    const bool opened = fd >= 0 && ::write(said[1], "o", 1) == 1;
    ::_exit(opened ? 0 : 1);
  }
  ::close(said[1]);
  return said[0];
}

// Whether the pipe has something to read within `withinMs` (the break of a
// lease interrupts a wait here: it is taken up again).
bool Said(int pipe, int withinMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(withinMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd p{pipe, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<long>(0, left.count())));
    if (ready >= 0 || errno != EINTR) return ready == 1;
  }
}

TEST_F(SoleOpenTest, WhileHeldAnotherOpenWaitsUntilItIsLetIn) {
  auto held = fs.Open("FM00019.ARQ", 28, ShareMode::Exclusive);
  pid_t child = -1;
  const int said = OpenInAnotherProcess(Path(), child);
  EXPECT_FALSE(Said(said, 300)) << "the other open went through while the file was held";
  EXPECT_TRUE(held->LetOthersIn()) << "the hold knows that an open waited";
  EXPECT_TRUE(Said(said, 5000));
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
  ::close(said);

  // A hold nobody asked about ends quietly.
  held->Close();
  auto again = fs.Open("FM00019.ARQ", 28, ShareMode::Exclusive);
  EXPECT_FALSE(again->LetOthersIn());
}

TEST_F(SoleOpenTest, AnOpenOfAFileHeldByAnotherProgramIs70AtOnceInsteadOfWaiting) {
  // The other program here is an exclusive open of this process's own, as
  // another copy of the closing on this machine would hold it.
  auto held = fs.Open("FM00019.ARQ", 28, ShareMode::Exclusive);
  PosixFileSystem other(t.dataDir, t.driveRoot);
  EXPECT_EQ(ErrorOf([&] { other.ReadWhole("FM00019.ARQ"); }), dos::kPermissionDenied);
  EXPECT_EQ(ErrorOf([&] { other.Open("FM00019.ARQ", 28, ShareMode::Shared); }),
            dos::kPermissionDenied);
  EXPECT_TRUE(held->LetOthersIn());
  // Let in, the other open meets the share marker.
  EXPECT_EQ(other.ReadWhole("FM00019.ARQ").size(), 56u);
}

TEST_F(SoleOpenTest, ALetInOpenIsSeenWhenTheHoldIsTakenAgain) {
  auto held = fs.Open("FM00019.ARQ", 28, ShareMode::Exclusive);
  held->ProveAlone();  // the hold is there: nothing to prove
  held->LetOthersIn();
  const int other = ::open(Path().c_str(), O_RDONLY);
  EXPECT_EQ(ErrorOf([&] { held->ProveAlone(); }), dos::kPermissionDenied);
  ::close(other);
  EXPECT_EQ(ErrorOf([&] { held->ProveAlone(); }), 0);
  // Held again: another open waits.
  EXPECT_EQ(::open(Path().c_str(), O_RDONLY | O_NONBLOCK), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
}

// This process as another user for a while: one that owns none of the
// files and has no right to lease them.
class AsAnotherUser {
 public:
  explicit AsAnotherUser(const test::TestRun& t) {
    std::filesystem::permissions(t.temp.path(), std::filesystem::perms::all);
    std::filesystem::permissions(t.dataDir, std::filesystem::perms::all);
    for (const auto& entry : std::filesystem::directory_iterator(t.dataDir))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::all);
    ok_ = ::seteuid(65534) == 0;
  }
  ~AsAnotherUser() {
    if (ok_) (void)::seteuid(0);
  }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

TEST_F(SoleOpenTest, WithoutALeaseTheMarkerAndTheRecordLocksStillCountAndTheJournalSaysSo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to be a user that owns none of the files";
  t.WriteFile("FMCRAVUL.ARQ", test::Bytes(46, 'b'));
  AsAnotherUser nobody(t);
  ASSERT_TRUE(nobody.ok());
  // Another PC's record lock, through a description of its own.
  auto otherPc = fs.Open("FM00019.ARQ", 28, ShareMode::Shared);
  otherPc->LockRecord(2);
  // The marker of a shared open still counts.
  EXPECT_EQ(ErrorOf([&] { fs.Open("FM00019.ARQ", 28, ShareMode::Exclusive); }),
            dos::kPermissionDenied);
  otherPc->Close();
  const int otherLocks = ::open(Path().c_str(), O_RDWR);
  struct flock record {};
  record.l_type = F_WRLCK;
  record.l_whence = SEEK_SET;
  record.l_start = 28;
  record.l_len = 28;
  ASSERT_EQ(::fcntl(otherLocks, F_OFD_SETLK, &record), 0);
  EXPECT_EQ(ErrorOf([&] { fs.Open("FM00019.ARQ", 28, ShareMode::Exclusive); }),
            dos::kPermissionDenied);
  ::close(otherLocks);

  // Free, the open succeeds on the marker alone, and the journal hears of it
  // once a run.
  OpenSlot(t.run, slot::kAccount, "FM00019.ARQ", 28, ShareMode::Exclusive);
  EXPECT_NE(t.run.slots[slot::kAccount]->SoleOpenUnproved().find("owner"), std::string::npos);
  OpenSlot(t.run, slot::kAccount, "FMCRAVUL.ARQ", 23, ShareMode::Exclusive);
  CloseAllSlots(t.run);
  const auto notes = std::count_if(
      t.journal.events.begin(), t.journal.events.end(),
      [](const std::string& e) { return e.starts_with("exclusive opens rest on the suite's"); });
  EXPECT_EQ(notes, 1);
}

}  // namespace
}  // namespace fm::posix
