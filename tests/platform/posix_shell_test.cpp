/*
 * Runs real commands through PosixShell and checks two things: that the console is suspended
 * before a command and resumed after it, and that an interrupt ends the command but not its
 * caller. Both tests use a file the command makes as evidence of how far it got. The console
 * double looks for that file at each hand-over, so its event list shows order as well as count.
 */
#include "platform/posix/posix_shell.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fm::posix {
namespace {

namespace fs = std::filesystem;

// Records each hand-over of the terminal, and whether `watched` existed then.
class RecordingConsole : public Console {
 public:
  explicit RecordingConsole(fs::path watched) : watched_(std::move(watched)) {}
  std::string PollKey() override { return ""; }
  void Idle() override {}
  void Beep() override {}
  void Tone(int, int) override {}
  void PauseOneSecond() override {}
  double SecondsSinceMidnight() override { return 0; }
  void Suspend() override { events.push_back(Event("suspend")); }
  void Resume() override { events.push_back(Event("resume")); }

  std::vector<std::string> events;

 private:
  // The file is looked up at the moment of the call, so "after" means the command had already made
  // it.
  std::string Event(const char* what) const {
    return std::string(what) + (fs::exists(watched_) ? " after" : " before");
  }
  fs::path watched_;
};

class PosixShellTest : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/fm-shell-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(PosixShellTest, RunsTheCommandWithTheConsoleHandedOver) {
  const fs::path made = dir_ / "made by command";
  RecordingConsole console(made);
  PosixShell shell(console);
  // The sleep exposes a Run that does not wait: it would record "resume before". The quotes keep
  // the spaces in the file name.
  shell.Run("sleep 0.1; echo ok > '" + made.string() + "'");
  EXPECT_EQ(console.events, (std::vector<std::string>{"suspend before", "resume after"}));
  EXPECT_TRUE(fs::exists(made));
}

TEST_F(PosixShellTest, CtrlCReachesTheCommandOnly) {
  const fs::path made = dir_ / "after interrupt";
  // In a child with a process group of its own, since the command
  // interrupts its whole group as Ctrl-C on the terminal would.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);
    struct sigaction before {
    }, after{};
    sigaction(SIGINT, nullptr, &before);
    RecordingConsole console(made);
    // The signal hits this child too, as the shell shares its group; touch is reached if the shell
    // outlives it.
    PosixShell(console).Run("kill -INT 0; sleep 1; touch '" + made.string() + "'");
    sigaction(SIGINT, nullptr, &after);
    if (after.sa_handler != before.sa_handler) _exit(3);  // our own handling not restored
    // _exit keeps the forked copy from running the test program's exit handlers. Status 4 means a
    // hand-over was missed or repeated.
    _exit(console.events.size() == 2 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the closing died of the command's Ctrl-C";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fs::exists(made)) << "the command survived its Ctrl-C";
}

}  // namespace
}  // namespace fm::posix
