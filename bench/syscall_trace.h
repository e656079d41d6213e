// The closing's system calls, counted by strace attached to its process for
// the whole run: the benchmark marks the stretches it wants counted apart
// with a call that cannot be mistaken (an access to "/fmbench-mark/NAME"),
// and the log is cut at the marks. perf can be attached the same way, for a
// profile of the closing alone.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "bench_support.h"

namespace fm::bench {

// A tool attached to this process until Stop (or destruction).
class AttachedTool {
 public:
  // "strace" logs every call of every thread into `out`; "perf" records a
  // profile with call graphs there.
  enum class Kind { Strace, Perf };
  void Start(Kind kind, const fs::path& out);
  void Stop();
  ~AttachedTool() { Stop(); }

 private:
  pid_t pid_ = 0;
};

// A mark in the log, between two stretches.
void Mark(const std::string& name);

// The calls of each stretch, by the mark that began it ("" before the
// first), each by name. The marks themselves are not counted.
struct Stretch {
  long long calls = 0;
  std::map<std::string, long long> byName;
  // The busiest names, most calls first.
  std::vector<std::pair<std::string, long long>> Busiest(std::size_t count) const;
};
std::map<std::string, Stretch> ReadTrace(const fs::path& log);

}  // namespace fm::bench
