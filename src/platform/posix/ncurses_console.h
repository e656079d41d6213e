// The real console: draws the TextScreen model on the terminal with ncursesw
// and turns the terminal's keys into the PC's key codes. The model is pushed
// to the terminal when the program is about to wait, and by Refresh at most
// ten times a second while it works; only rows that changed are redrawn.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/console.h"

// ncurses' own types stay out of this header: its macros would leak into
// every file of the program.
struct screen;

namespace fm::posix {

// A cell's colours as the terminal shows them. Curses colour numbers are RGB
// ordered; bright colours are 8-15 when the terminal has 16 colours, else the
// base colour with `bold` (foreground) or without (background).
struct CursesColours {
  int foreground = 7;
  int background = 0;
  bool bold = false;
  bool blink = false;
  bool operator==(const CursesColours&) const = default;
};

// The curses colour of DOS colour 0-15 (BGR order, 8-15 bright).
int CursesColour(int dosColour);
// The look of a cell with DOS foreground 0-31 (16-31 blink) and background
// 0-15 on a terminal of `terminalColours` colours.
CursesColours CursesColoursFor(int foreground, int background, int terminalColours);

// The PC key code for what get_wch returned: `isKeyCode` when it said
// KEY_CODE_YES. "" for keys the closing does not know (and KEY_RESIZE).
std::string PcKeyFromCurses(bool isKeyCode, std::uint32_t key);

// The character a terminal shows for CP850 byte `ch`; `asciiFallback` swaps
// the PC glyphs that console fonts lack for plain ASCII.
char32_t TerminalGlyph(std::uint8_t ch, bool asciiFallback);

// Terminfo's cursor shape number (Ss) for a DOS cursor of scan lines
// [start, end]: 4 for an underline, 2 for a block.
int CursorShapeNumber(int startLine, int endLine);

// Where the console draws and reads, and as what kind of terminal; a test
// renders into a temporary file.
struct NcursesOptions {
  std::FILE* out = stdout;
  std::FILE* in = stdin;
  // The terminal type; empty takes $TERM.
  std::string term;
};

class NcursesConsole : public Console {
 public:
  // Enters curses mode; throws std::runtime_error when the terminal cannot
  // be set up.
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

  // Leaves curses mode for good, restoring the terminal; safe to call twice.
  void Shutdown();

 private:
  void Push(bool force);
  int PairFor(int foreground, int background);
  void LeaveCursesMode();
  void SendCapability(const char* text);

  std::string ReadKey(int waitMilliseconds);

  std::string heldKey_;  // read by Idle, handed out by the next PollKey
  struct screen* curses_ = nullptr;
  std::FILE* out_ = nullptr;
  bool suspended_ = false;
  bool asciiFallback_ = false;
  int colours_ = 8;
  const char* cursorShapeCapability_ = nullptr;
  int shownShape_ = -1;
  int shownVisibility_ = -1;
  bool shownValid_ = false;
  std::uint64_t shownVersion_ = 0;
  double lastPush_ = -1e9;
  double lastBell_ = -1e9;
  std::array<Cell, TextScreen::kRows * TextScreen::kColumns> shown_{};
  // Colour pairs are defined on first use: 8-colour terminals offer only 64.
  std::array<int, 256> pairs_{};
  int nextPair_ = 1;
};

}  // namespace fm::posix
