// A console for tests: it plays a script of keys against a fake clock,
// records every sound, and keeps a copy of the screen at each moment the
// program waited (a key read or a one-second pause). A test that runs out of
// keys fails instead of hanging.
//
// Each scripted key becomes available at a moment of the fake clock: keys
// queued one after the other are typed ahead, all at once; Wait(s) makes the
// keys after it come s seconds later, so that reads without waiting (the
// dropping of typed-ahead keys) do not find them.
#pragma once

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/console.h"

namespace fm {

struct OutOfKeys : std::logic_error {
  OutOfKeys() : std::logic_error("the fake console ran out of scripted keys") {}
};

struct Sound {
  int hertz;  // 0 for the standard beep
  int ticks;
  bool operator==(const Sound&) const = default;
};

class FakeConsole : public Console {
 public:
  static inline const std::string kLeft = std::string("\0K", 2);
  static inline const std::string kRight = std::string("\0M", 2);
  static inline const std::string kUp = std::string("\0H", 2);
  static inline const std::string kEsc = "\x1b";
  static inline const std::string kEnter = "\r";
  static inline const std::string kBackspace = "\x08";

  FakeConsole& Key(const std::string& key);
  // Each character of `text` as a key.
  FakeConsole& Type(const std::string& text);
  // The keys queued after this come `seconds` later.
  FakeConsole& Wait(double seconds);
  std::size_t KeysLeft() const { return script_.size(); }

  void SetClock(double secondsSinceMidnight);

  std::string PollKey() override;
  void Idle() override;
  void Beep() override { sounds.push_back({0, 0}); }
  void Tone(int hertz, int ticks) override;
  void PauseOneSecond() override;
  double SecondsSinceMidnight() override;
  void Suspend() override { ++suspends; }
  void Resume() override { ++resumes; }

  std::vector<Sound> sounds;
  std::vector<TextScreen> snapshots;  // at every key read and every pause
  bool keepSnapshots = true;          // false: none kept (a fuzz target's thousands of runs)
  int pauses = 0;
  int suspends = 0;
  int resumes = 0;
  // Runs at each one-second pause (a test releases another PC's lock here).
  std::function<void(int pause)> onPause;

 private:
  struct Step {
    std::string key;
    double at;  // fake seconds since the start of the test
  };
  std::deque<Step> script_;
  double start_ = 10 * 3600;  // time of day when the test began
  double elapsed_ = 0;        // fake seconds since then
  double scriptTime_ = 0;     // when the next queued key becomes available
  int idleWithoutKeys_ = 0;
};

}  // namespace fm
