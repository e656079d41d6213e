/*
 * Runs TryFileOperations on a data directory and a FRENTE folder and checks the verdict, the exact
 * sentence and what is left on disk. Most tests go through FailingFiles, which passes work to the
 * real file system and fails a chosen operation in a chosen folder. The last test has no simulated
 * fault: a child process without root rights meets a real refusal and sends the sentence back
 * through a pipe.
 */
#include "support/write_trial.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "fixtures/test_run.h"
#include "platform/posix/posix_file_system.h"
#include "support/failing_files.h"

namespace fm::check {
namespace {

namespace fs = std::filesystem;

// The folder on disk is spelled "Frente", so this DOS path has to be matched without regard to
// letter case, and the messages are expected to show the spelling on disk.
constexpr const char* kFrontEnd = "\\FRENTE\\";

// The members build on one another in this order: the temporary directory, the paths under it, the
// real file system on those paths, the failing layer over it. The folders themselves are made
// last, in the constructor body.
struct Folders {
  test::TempDir temp;
  fs::path data = temp.path() / "dados";
  fs::path frontEnd = temp.path() / "raiz" / "Frente";
  posix::PosixFileSystem real{data, temp.path() / "raiz"};
  test::FailingFiles files{real};

  Folders() {
    fs::create_directories(data);
    fs::create_directories(frontEnd);
    std::ofstream(data / "FMPARAM.ARQ") << "the shop's parameters";
  }
  // What is in both folders, any scratch file among it.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const fs::path& dir : {data, frontEnd})
      for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().string());
    // Sorted because a directory is listed in no fixed order and the tests compare two lists with
    // ==.
    std::sort(names.begin(), names.end());
    return names;
  }
};

// An empty folder means the data directory. The last row, for example, must give "cannot delete
// FMCHECK.$$1 in <folder>: Operation not permitted (DOS error 70)".
struct FailureCase {
  const char* what;
  const char* operation;
  const char* folder;
  int number;
  const char* words;
  const char* says;  // after "cannot ", before " in <folder>: <words> (DOS error <number>)"
};

TEST(WriteTrial, EachFailingOperationIsNamedWithItsFolderAndTheSystemsWords) {
  const FailureCase cases[] = {
      {"a read-only data directory", "create", "", 75, "Read-only file system",
       "create FMCHECK.$$$"},
      {"a mount without locks", "lock", "", 75, "No locks available", "lock FMCHECK.$$$"},
      {"a full disk under FRENTE", "write", kFrontEnd, 61, "No space left on device",
       "write FMCHECK.$$$"},
      {"a rename refused", "rename", "", 70, "Permission denied",
       "rename FMCHECK.$$$ to FMCHECK.$$1"},
      {"a delete refused in FRENTE", "delete", kFrontEnd, 70, "Operation not permitted",
       "delete FMCHECK.$$1"},
  };
  for (const FailureCase& c : cases) {
    // New folders and a new failing layer for each row, so one row's fault cannot reach the next.
    Folders f;
    const auto before = f.Entries();
    f.files.Fail(c.operation, c.folder, c.number, c.words);
    const Finding inData = TryFileOperations(f.files, "");
    const Finding inFrontEnd = TryFileOperations(f.files, kFrontEnd);
    const bool frontEnd = std::string(c.folder) == kFrontEnd;
    const Finding& failed = frontEnd ? inFrontEnd : inData;
    const Finding& other = frontEnd ? inData : inFrontEnd;
    EXPECT_EQ(failed.verdict, Verdict::kWrong) << c.what;
    EXPECT_EQ(failed.text, std::string("cannot ") + c.says + " in " +
                               (frontEnd ? f.frontEnd : f.data).string() + ": " + c.words +
                               " (DOS error " + std::to_string(c.number) + ")")
        << c.what;
    // Both folders are tried with the same fault set; the one it was not meant for must still
    // pass.
    EXPECT_EQ(other.verdict, Verdict::kOk) << c.what << ": " << other.text;
    // The scratch file is gone again, whatever step failed.
    EXPECT_EQ(f.Entries(), before) << c.what;
  }
}

TEST(WriteTrial, AScratchFileThatCannotBeDeletedIsSaidToBeLeft) {
  Folders f;
  // Set this way the refusal outlasts the trial's own clean-up, unlike the delete row above, where
  // nothing stays behind. It does not last for good, as the second trial below succeeds.
  f.files.Fail("delete", "", 70, "Operation not permitted", 2);
  const Finding finding = TryFileOperations(f.files, "");
  EXPECT_EQ(finding.verdict, Verdict::kWrong);
  EXPECT_TRUE(
      finding.text.ends_with(": Operation not permitted (DOS error 70); FMCHECK.$$1 is "
                             "left there"))
      << finding.text;
  // The next check takes it away first.
  EXPECT_EQ(TryFileOperations(f.files, "").verdict, Verdict::kOk);
  EXPECT_FALSE(fs::exists(f.data / "FMCHECK.$$1"));
}

TEST(WriteTrial, ScratchFilesOfAKilledCheckAreDeletedFirst) {
  Folders f;
  // Taken before the leftovers are planted, so equality at the end means both are gone and nothing
  // new stayed.
  const auto before = f.Entries();
  // Left in any letter case: the renamed one in the data directory, the
  // first one in FRENTE.
  std::ofstream(f.data / "fmcheck.$$1") << "left";
  std::ofstream(f.frontEnd / "FMCHECK.$$$") << "left";
  const Finding inData = TryFileOperations(f.files, "");
  const Finding inFrontEnd = TryFileOperations(f.files, kFrontEnd);
  EXPECT_EQ(inData.verdict, Verdict::kOk) << inData.text;
  EXPECT_EQ(inData.text,
            "FMCHECK.$$$ created, locked, written, renamed and deleted in " + f.data.string());
  EXPECT_EQ(inFrontEnd.verdict, Verdict::kOk) << inFrontEnd.text;
  EXPECT_EQ(f.Entries(), before);
}

// A data directory owned by another user, tried by a user who may not write
// it. Tests run as root, whom no permission stops: a child process gives up
// root first.
TEST(WriteTrial, ADirectoryThisUserMayNotWriteIsFoundByTheRealFileSystem) {
  Folders f;
  // mkdtemp makes the directory for its owner alone. Without this the child, as another user,
  // could not even reach the data directory inside it.
  chmod(f.temp.path().c_str(), 0755);
  chmod(f.data.c_str(), 0555);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[0]);
    // The group goes first, since after setuid the process no longer has the right to change it.
    // The child leaves by _exit throughout, so it neither runs the remaining tests nor destroys
    // its copy of Folders, which would delete the parent's directory.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    if (access(f.data.c_str(), W_OK) == 0) _exit(3);  // still allowed to write
    posix::PosixFileSystem files(f.data, f.temp.path() / "raiz");
    const std::string text = TryFileOperations(files, "").text;
    if (write(pipeFds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(4);
    _exit(0);
  }
  // The parent's copy of the write end must be closed, or the read loop would never see the end of
  // the data.
  close(pipeFds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // Restored before the assertions, which may return early, so that TempDir can delete the
  // contents even when the tests do not run as root.
  chmod(f.data.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  // Status 2 means root could not be given up, 3 that the directory was still writable; neither
  // says anything about the trial.
  if (WEXITSTATUS(status) == 2 || WEXITSTATUS(status) == 3)
    GTEST_SKIP() << "no user here is refused the directory";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(text, "cannot create FMCHECK.$$$ in " + f.data.string() +
                      ": Permission denied (DOS error 75)");
}

}  // namespace
}  // namespace fm::check
