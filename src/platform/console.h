// The console: the screen model plus the keyboard, the sounds and the clock.
// The real one draws the model with ncursesw; the fake one plays a script of
// keys for tests.
#pragma once

#include <string>

#include "platform/text_screen.h"

namespace fm {

class Console {
 public:
  virtual ~Console() = default;

  TextScreen& Screen() { return screen_; }
  const TextScreen& Screen() const { return screen_; }

  // Reads one key without waiting: "" when none is there, one character for
  // an ordinary key, NUL plus the scan code for an extended key (Left is
  // "\0K", Right "\0M"). Keys typed earlier come first.
  virtual std::string PollKey() = 0;
  // Called by a key wait after a read found nothing: shows the screen and
  // lets a moment pass (at most a tenth of a second) or until a key comes.
  virtual void Idle() = 0;
  // The console's standard beep.
  virtual void Beep() = 0;
  // A tone of `hertz` for `ticks` clock ticks of 1/18.2 second; returns
  // after the tone's duration.
  virtual void Tone(int hertz, int ticks) = 0;
  virtual void PauseOneSecond() = 0;
  // Seconds since midnight, local time.
  virtual double SecondsSinceMidnight() = 0;
  // Seconds from `mark` (a reading of SecondsSinceMidnight) to now, counting
  // on across midnight.
  double SecondsSince(double mark) {
    double d = SecondsSinceMidnight() - mark;
    return d < 0 ? d + 86400 : d;
  }

  // Hands the terminal to another program (a command, the hand-off) and takes
  // it back afterwards; the real console leaves and re-enters curses mode.
  virtual void Suspend() {}
  virtual void Resume() {}

  // Shows the screen model while the program works without waiting (a
  // progress display); the real console draws at most ten times a second.
  virtual void Refresh() {}
  // Whether Refresh would show the screen now, so that a display that
  // changes with every record is drawn no more often than it can be seen.
  virtual bool RefreshDue() { return true; }

 protected:
  TextScreen screen_;
};

}  // namespace fm
