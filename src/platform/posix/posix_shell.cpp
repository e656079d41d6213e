#include "platform/posix/posix_shell.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace fm::posix {

namespace {

// Keeps the console handed over, and the keyboard signals ignored, for as
// long as the command runs, whatever way Run leaves.
class CommandScope {
 public:
  explicit CommandScope(Console& console) : console_(console) {
    console_.Suspend();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt_);
    sigaction(SIGQUIT, &ignore, &oldQuit_);
  }
  ~CommandScope() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGQUIT, &oldQuit_, nullptr);
    console_.Resume();
  }
  CommandScope(const CommandScope&) = delete;
  CommandScope& operator=(const CommandScope&) = delete;

 private:
  Console& console_;
  struct sigaction oldInt_ {};
  struct sigaction oldQuit_ {};
};

}  // namespace

void PosixShell::Run(const std::string& commandLine) {
  CommandScope scope(console_);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The command gets the signals back that we ignore, and an empty mask.
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  const char* argv[] = {"sh", "-c", commandLine.c_str(), nullptr};
  pid_t child;
  const int err = posix_spawn(&child, "/bin/sh", nullptr, &attr, const_cast<char**>(argv), environ);
  posix_spawnattr_destroy(&attr);
  if (err != 0) return;
  int status;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace fm::posix
