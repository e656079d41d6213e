// Launcher, shell and random generator for tests: they record what the
// closing asked of them.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/launcher.h"
#include "platform/random.h"
#include "platform/shell.h"

namespace fm {

class FakeLauncher : public Launcher {
 public:
  void Start(const std::string& program, const SharedInts& shared) override {
    if (onStart) onStart(program, shared);
    started.push_back({program, shared});
  }
  struct Started {
    std::string program;
    SharedInts shared;
  };
  std::vector<Started> started;
  // Runs at the moment of the start, while the closing's hand-off state
  // (FMLOCK.ARQ open) is as the started program would find it.
  std::function<void(const std::string&, const SharedInts&)> onStart;
};

class FakeShell : public Shell {
 public:
  void Run(const std::string& commandLine) override {
    commands.push_back(commandLine);
    if (onRun) onRun(commandLine);
  }
  std::vector<std::string> commands;
  std::function<void(const std::string&)> onRun;
};

// Returns the queued values in order, then those of a seeded generator.
class ScriptedRandom : public Random {
 public:
  void Seed(std::uint32_t seed) override {
    seeds.push_back(seed);
    fallback_.Seed(seed);
  }
  double Next() override {
    if (values.empty()) return fallback_.Next();
    double v = values.front();
    values.pop_front();
    return v;
  }
  std::deque<double> values;
  std::vector<std::uint32_t> seeds;

 private:
  MersenneRandom fallback_;
};

}  // namespace fm
