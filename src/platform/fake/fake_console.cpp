#include "platform/fake/fake_console.h"

#include <algorithm>
#include <cmath>

namespace fm {

FakeConsole& FakeConsole::Key(const std::string& key) {
  script_.push_back({key, std::max(scriptTime_, elapsed_)});
  return *this;
}

FakeConsole& FakeConsole::Type(const std::string& text) {
  for (char c : text) Key(std::string(1, c));
  return *this;
}

FakeConsole& FakeConsole::Wait(double seconds) {
  scriptTime_ = std::max(scriptTime_, elapsed_) + seconds;
  return *this;
}

void FakeConsole::SetClock(double secondsSinceMidnight) {
  start_ = secondsSinceMidnight - elapsed_;
}

double FakeConsole::SecondsSinceMidnight() {
  return std::fmod(start_ + elapsed_, 86400.0);
}

std::string FakeConsole::PollKey() {
  if (script_.empty() || script_.front().at > elapsed_) return "";
  std::string key = script_.front().key;
  script_.pop_front();
  idleWithoutKeys_ = 0;
  if (keepSnapshots) snapshots.push_back(screen_);
  return key;
}

void FakeConsole::Idle() {
  if (script_.empty()) {
    // A wait the script did not foresee: fail rather than hang.
    if (++idleWithoutKeys_ > 1000) throw OutOfKeys();
    elapsed_ += 0.1;
    return;
  }
  // Time runs towards the next key in steps of at most a second, so that a
  // key wait sees every second pass.
  elapsed_ = std::min(script_.front().at, elapsed_ + 1.0);
}

void FakeConsole::Tone(int hertz, int ticks) {
  sounds.push_back({hertz, ticks});
  elapsed_ += ticks / 18.2;
}

void FakeConsole::PauseOneSecond() {
  if (keepSnapshots) snapshots.push_back(screen_);
  ++pauses;
  elapsed_ += 1;
  if (onPause) onPause(pauses);
}

}  // namespace fm
