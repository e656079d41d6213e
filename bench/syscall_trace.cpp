/*
 * Runs strace or perf in a forked child that attaches to its parent, and turns the strace log into
 * call counts. Mark leaves its name in the log through a harmless call, and ReadTrace starts a new
 * stretch at each such line. Stop has to come before ReadTrace, since the log is complete only
 * when the tool has exited.
 */
#include "syscall_trace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace fm::bench {

namespace {

constexpr const char* kMarkPrefix = "/fmbench-mark/";

bool Traced() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
  return false;
}

}  // namespace

void AttachedTool::Start(Kind kind, const fs::path& out) {
  // Where the kernel lets a process trace only its descendants, the child could not attach to its
  // parent without this permission.
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
  const std::string self = std::to_string(getpid());
  pid_ = fork();
  if (pid_ < 0) Die("fork failed");
  if (pid_ == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    if (kind == Kind::Strace)
      execlp("strace", "strace", "-f", "-qq", "-o", out.c_str(), "-p", self.c_str(),
             static_cast<char*>(nullptr));
    else
      execlp("perf", "perf", "record", "-g", "-F", "2000", "-o", out.c_str(), "-p", self.c_str(),
             static_cast<char*>(nullptr));
    // Reached only when the tool could not be started; _exit leaves alone the stdio buffers and
    // exit handlers copied from the parent.
    _exit(127);
  }
  if (kind == Kind::Strace) {
    // Work begins only once the tracer holds this process.
    for (int i = 0; i < 10000 && !Traced(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!Traced()) Die("strace did not attach");
  } else {
    // perf says nothing when it is ready; it is by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

void AttachedTool::Stop() {
  if (pid_ <= 0) return;
  // An interrupt makes the tool detach and finish its file, and the wait holds the caller until
  // then. Clearing `pid_` afterwards makes a second Stop, as from the destructor, do nothing.
  kill(pid_, SIGINT);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = 0;
}

void Mark(const std::string& name) {
  ::access((kMarkPrefix + name).c_str(), F_OK);
}

std::vector<std::pair<std::string, long long>> Stretch::Busiest(std::size_t count) const {
  std::vector<std::pair<std::string, long long>> names(byName.begin(), byName.end());
  std::sort(names.begin(), names.end(), [](auto& a, auto& b) { return a.second > b.second; });
  if (names.size() > count) names.resize(count);
  return names;
}

std::map<std::string, Stretch> ReadTrace(const fs::path& log) {
  std::map<std::string, Stretch> stretches;
  std::string current;
  std::ifstream in(log);
  if (!in) Die("no strace log " + log.string());
  std::string line;
  while (std::getline(in, line)) {
    // "PID name(arguments) = result", or a call cut in two by another
    // thread's: "PID name(... <unfinished ...>" then "PID <... name resumed>".
    std::size_t at = 0;
    while (at < line.size() &&
           (std::isdigit(static_cast<unsigned char>(line[at])) || line[at] == ' '))
      ++at;
    // Signal and exit lines and the resumed half of a cut call start with a sign, not a letter;
    // dropping them counts a cut call once, at its first half.
    if (at >= line.size() || !std::isalpha(static_cast<unsigned char>(line[at]))) continue;
    const std::size_t open = line.find('(', at);
    if (open == std::string::npos) continue;
    if (const std::size_t mark = line.find(kMarkPrefix, open); mark != std::string::npos) {
      const std::size_t from = mark + std::string(kMarkPrefix).size();
      // A line with "/fmbench-mark/window" makes `window` the current stretch; a name marked twice
      // adds to the same one.
      current = line.substr(from, line.find('"', from) - from);
      continue;
    }
    Stretch& s = stretches[current];
    ++s.calls;
    ++s.byName[line.substr(at, open - at)];
  }
  return stretches;
}

}  // namespace fm::bench
