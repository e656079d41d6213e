// The real console: draws the TextScreen model on the terminal with ncursesw
// and reads the terminal's keys as the PC's key codes (terminal_keys.h). The
// model is pushed to the terminal when the program is about to wait, and by
// Refresh at most ten times a second while it works; only rows that changed
// are redrawn. A size change, and Ctrl-L, redraw the whole screen; while the
// terminal is smaller than 80 x 25 it shows only a request to enlarge it,
// and refuses the keys typed meanwhile with the bell.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "platform/console.h"

// ncurses' own types stay out of this header: its macros would leak into
// every file of the program.
struct screen;

namespace fm::posix {

// Where the console draws and reads, and as what kind of terminal; a test
// renders into a temporary file.
struct NcursesOptions {
  std::FILE* out = stdout;
  std::FILE* in = stdin;
  // The terminal type; empty takes $TERM.
  std::string term;
  // Seconds on a clock that only goes forward, by which the drawing rate is
  // kept; empty takes the system's (a test gives one of its own).
  std::function<double()> clock;
};

// What the screen shows while the terminal is too small for it.
inline constexpr const char* kEnlargeTheWindow = "Aumente a janela para 80 x 25";

class NcursesConsole : public Console {
 public:
  // Enters curses mode; throws std::runtime_error when the terminal cannot
  // be set up. The screen is drawn in UTF-8 when the locale's character set
  // is UTF-8, else with the terminal's own line drawing and plain ASCII.
  explicit NcursesConsole(const NcursesOptions& options = {});
  ~NcursesConsole() override;
  NcursesConsole(const NcursesConsole&) = delete;
  NcursesConsole& operator=(const NcursesConsole&) = delete;

  // Shows any change of the model and reads a key without waiting.
  std::string PollKey() override;
  // Waits up to 50 ms for a key (kept for the next PollKey), so that a key
  // wait does not spin.
  void Idle() override;
  void Beep() override;
  void Tone(int hertz, int ticks) override;
  void PauseOneSecond() override;
  double SecondsSinceMidnight() override;
  void Suspend() override;
  void Resume() override;
  void Refresh() override;
  bool RefreshDue() override;

  // Leaves curses mode for good, restoring the terminal; safe to call twice.
  void Shutdown();

 private:
  void Push(bool force);
  void TakeWindowSize();
  void Redraw();
  void ShowEnlargeRequest();
  int PairFor(int foreground, int background);
  void LeaveCursesMode();
  void SendCapability(const char* text);

  std::string ReadKey(int waitMilliseconds);
  std::optional<char32_t> NextCharacter(int waitMilliseconds);

  std::string heldKey_;  // read by Idle, handed out by the next PollKey
  struct screen* curses_ = nullptr;
  std::FILE* out_ = nullptr;
  bool suspended_ = false;
  bool utf8_ = true;
  bool asciiFallback_ = false;
  int colours_ = 8;
  // The terminal is smaller than the screen model; set by each size change.
  bool tooSmall_ = false;
  bool resized_ = false;  // a size change came in while reading a key
  const char* cursorShapeCapability_ = nullptr;
  int shownShape_ = -1;
  int shownVisibility_ = -1;
  // The terminal shows the model as of shownVersion_ (or the request to
  // enlarge it, while too small).
  bool shownValid_ = false;
  std::uint64_t shownVersion_ = 0;
  std::function<double()> clock_;
  double lastPush_ = -1e9;
  double lastBell_ = -1e9;
  std::array<Cell, TextScreen::kRows * TextScreen::kColumns> shown_{};
  // Colour pairs are defined on first use: 8-colour terminals offer only 64.
  std::array<int, 256> pairs_{};
  int nextPair_ = 1;
};

}  // namespace fm::posix
