#include "platform/posix/ncurses_console.h"

#include <curses.h>
#include <langinfo.h>
#include <term.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <thread>

#include <utility>

#include "platform/cp850.h"

namespace fm::posix {

namespace {

// How long Idle waits for a key: short enough that the program's own
// time-outs stay exact, long enough that a key wait costs no CPU.
constexpr int kKeyWaitMilliseconds = 50;
constexpr double kRefreshInterval = 0.1;
// Tones come in pairs (a rising and a falling note); one bell is enough.
constexpr double kBellGap = 0.5;

double MonotonicSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void SleepSeconds(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string Extended(int scanCode) {
  return std::string{'\0', static_cast<char>(scanCode)};
}

// Terminfo gives "absent" as NULL and "not a string" as (char*)-1.
const char* StringCapability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return nullptr;
  return value;
}

// Where SendCapability's characters go: putp would write them to stdout,
// whatever stream the screen was opened on.
std::FILE* capabilityOut = nullptr;

int PutCapabilityChar(SCREEN*, int ch) {
  return std::fputc(ch, capabilityOut);
}

}  // namespace

int CursesColour(int dosColour) {
  static constexpr int kBgrToRgb[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kBgrToRgb[dosColour & 7] + (dosColour & 8);
}

CursesColours CursesColoursFor(int foreground, int background, int terminalColours) {
  CursesColours c;
  c.blink = (foreground & 16) != 0;
  const int fg = foreground & 15, bg = background & 15;
  if (terminalColours >= 16) {
    c.foreground = CursesColour(fg);
    c.background = CursesColour(bg);
  } else {
    c.foreground = CursesColour(fg & 7);
    c.background = CursesColour(bg & 7);
    c.bold = (fg & 8) != 0;
  }
  return c;
}

std::string PcKeyFromCurses(bool isKeyCode, std::uint32_t key) {
  if (isKeyCode) {
    if (key >= static_cast<std::uint32_t>(KEY_F(1)) && key <= static_cast<std::uint32_t>(KEY_F(10)))
      return Extended(59 + static_cast<int>(key - KEY_F(1)));
    switch (key) {
      case KEY_F(11):
        return Extended(133);
      case KEY_F(12):
        return Extended(134);
      case KEY_UP:
        return Extended(72);
      case KEY_DOWN:
        return Extended(80);
      case KEY_LEFT:
        return Extended(75);
      case KEY_RIGHT:
        return Extended(77);
      case KEY_HOME:
        return Extended(71);
      case KEY_END:
        return Extended(79);
      case KEY_PPAGE:
        return Extended(73);
      case KEY_NPAGE:
        return Extended(81);
      case KEY_IC:
        return Extended(82);
      case KEY_DC:
        return Extended(83);
      case KEY_BTAB:
        return Extended(15);
      case KEY_BACKSPACE:
        return "\x08";
      case KEY_ENTER:
        return "\r";
      default:
        return "";
    }
  }
  switch (key) {
    case 0:
      return "";
    case '\n':
    case '\r':
      return "\r";
    case 8:
    case 127:
      return "\x08";
    default:
      break;
  }
  if (key < 0x80) return std::string(1, static_cast<char>(key));
  // A typed character that only a control code shows (↕) is no key the PC
  // keyboard could send.
  auto byte = Cp850FromUnicode(static_cast<char32_t>(key));
  if (!byte || *byte < 0x80) return "";
  return std::string(1, static_cast<char>(*byte));
}

char32_t TerminalGlyph(std::uint8_t ch, bool asciiFallback) {
  const char32_t glyph = kCp850ToUnicode[ch];
  if (!asciiFallback) return glyph;
  switch (glyph) {
    case U'↕':
    case U'↨':
      return U'|';
    case U'►':
      return U'>';
    case U'◄':
      return U'<';
    case U'▲':
      return U'^';
    case U'▼':
      return U'v';
    default:
      return glyph;
  }
}

int CursorShapeNumber(int startLine, int endLine) {
  return endLine - startLine < 4 ? 4 : 2;
}

NcursesConsole::NcursesConsole(const NcursesOptions& options) {
  // In the C locale ncursesw draws every non-ASCII cell as a blank.
  std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");

  // The closing is drawn for 80 x 25; without these curses takes 24 lines
  // for anything that is not a terminal. They are not left for children.
  const bool setLines = std::getenv("LINES") == nullptr;
  const bool setColumns = std::getenv("COLUMNS") == nullptr;
  if (setLines) setenv("LINES", "25", 1);
  if (setColumns) setenv("COLUMNS", "80", 1);
  std::string term = options.term;
  if (term.empty() && std::getenv("TERM") != nullptr) term = std::getenv("TERM");
  // The terminal type is checked first: a newterm that fails leaves its
  // work space behind.
  const char* type = term.empty() ? nullptr : term.c_str();
  int known = 0;
  if (setupterm(type, fileno(options.out), &known) == OK) {
    del_curterm(cur_term);
    curses_ = newterm(type, options.out, options.in);
  }
  if (setLines) unsetenv("LINES");
  if (setColumns) unsetenv("COLUMNS");
  if (curses_ == nullptr)
    throw std::runtime_error("cannot set up the terminal (TERM=" + term + ") for the screen");
  set_term(curses_);
  out_ = options.out;

  raw();
  noecho();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  // The default Escape delay is a whole second.
  set_escdelay(25);
  if (has_colors()) {
    start_color();
    colours_ = COLORS;
  } else {
    colours_ = 0;
  }
  cursorShapeCapability_ = StringCapability("Ss");
  // The Linux console's fonts lack some PC glyphs.
  asciiFallback_ = term.rfind("linux", 0) == 0;
}

NcursesConsole::~NcursesConsole() {
  Shutdown();
}

int NcursesConsole::PairFor(int foreground, int background) {
  if (colours_ == 0) return 0;
  int& pair = pairs_[foreground * 16 + background];
  if (pair == 0 && nextPair_ < COLOR_PAIRS) {
    // init_extended_pair: COLOR_PAIR() holds only 8 bits of a pair number.
    if (init_extended_pair(nextPair_, foreground, background) == OK) pair = nextPair_++;
  }
  return pair;
}

void NcursesConsole::Push(bool force) {
  if (curses_ == nullptr || suspended_) return;
  set_term(curses_);
  if (!force && shownValid_ && screen_.Version() == shownVersion_) return;

  constexpr int kColumns = TextScreen::kColumns;
  cchar_t row[kColumns];
  for (int r = 1; r <= TextScreen::kRows; ++r) {
    bool same = shownValid_;
    for (int c = 1; same && c <= kColumns; ++c)
      same = shown_[(r - 1) * kColumns + c - 1] == screen_.At(r, c);
    if (same) continue;
    for (int c = 1; c <= kColumns; ++c) {
      const Cell& cell = screen_.At(r, c);
      shown_[(r - 1) * kColumns + c - 1] = cell;
      const CursesColours look = CursesColoursFor(cell.fg, cell.bg, colours_);
      attr_t attrs = A_NORMAL;
      if (look.bold) attrs |= A_BOLD;
      if (look.blink) attrs |= A_BLINK;
      int pair = PairFor(look.foreground, look.background);
      const wchar_t text[2] = {static_cast<wchar_t>(TerminalGlyph(cell.ch, asciiFallback_)), 0};
      // The pair goes through `opts`, where it may exceed 255.
      setcchar(&row[c - 1], text, attrs, 0, &pair);
    }
    mvadd_wchnstr(r - 1, 0, row, kColumns);
  }

  const int visibility = screen_.CursorVisible() ? 1 : 0;
  if (visibility != shownVisibility_) {
    curs_set(visibility);
    shownVisibility_ = visibility;
  }
  move(screen_.CursorRow() - 1, std::min(screen_.CursorColumn(), kColumns) - 1);
  wnoutrefresh(stdscr);
  doupdate();
  // Terminfo strings of our own go out after doupdate has flushed curses'
  // output, so they keep their place in the stream.
  if (visibility && cursorShapeCapability_ != nullptr) {
    const int shape = CursorShapeNumber(screen_.CursorStart(), screen_.CursorEnd());
    if (shape != shownShape_) {
      SendCapability(tparm(cursorShapeCapability_, shape));
      shownShape_ = shape;
    }
  }

  shownValid_ = true;
  shownVersion_ = screen_.Version();
  lastPush_ = MonotonicSeconds();
}

void NcursesConsole::Refresh() {
  if (MonotonicSeconds() - lastPush_ >= kRefreshInterval) Push(false);
}

std::string NcursesConsole::PollKey() {
  if (!heldKey_.empty()) return std::exchange(heldKey_, std::string());
  if (curses_ == nullptr) return "";
  Push(false);
  return ReadKey(0);
}

void NcursesConsole::Idle() {
  if (curses_ == nullptr || !heldKey_.empty()) return;
  Push(false);
  heldKey_ = ReadKey(kKeyWaitMilliseconds);
}

std::string NcursesConsole::ReadKey(int waitMilliseconds) {
  wtimeout(stdscr, waitMilliseconds);
  wint_t key = 0;
  const int status = wget_wch(stdscr, &key);
  if (status == ERR) return "";
  if (status == KEY_CODE_YES && key == KEY_RESIZE) {
    // The terminal has forgotten what it showed.
    clearok(curscr, TRUE);
    Push(true);
    return "";
  }
  return PcKeyFromCurses(status == KEY_CODE_YES, static_cast<std::uint32_t>(key));
}

void NcursesConsole::Beep() {
  Push(false);
  if (curses_ != nullptr) beep();
}

void NcursesConsole::Tone(int /*hertz*/, int ticks) {
  Push(false);
  const double now = MonotonicSeconds();
  if (curses_ != nullptr && now - lastBell_ >= kBellGap) {
    beep();
    lastBell_ = now;
  }
  SleepSeconds(ticks / 18.2);
}

void NcursesConsole::PauseOneSecond() {
  Push(false);
  SleepSeconds(1.0);
}

double NcursesConsole::SecondsSinceMidnight() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + now.tv_nsec / 1e9;
}

void NcursesConsole::SendCapability(const char* text) {
  capabilityOut = out_;
  tputs_sp(curses_, text, 1, PutCapabilityChar);
  std::fflush(out_);
}

void NcursesConsole::LeaveCursesMode() {
  curs_set(1);
  shownVisibility_ = -1;
  endwin();
  if (shownShape_ != -1) {
    if (const char* reset = StringCapability("Se")) SendCapability(reset);
    shownShape_ = -1;
  }
  std::fflush(out_);
}

void NcursesConsole::Suspend() {
  if (curses_ == nullptr || suspended_) return;
  Push(false);
  def_prog_mode();
  LeaveCursesMode();
  suspended_ = true;
}

void NcursesConsole::Resume() {
  if (curses_ == nullptr || !suspended_) return;
  set_term(curses_);
  reset_prog_mode();
  suspended_ = false;
  // Whatever ran meanwhile has drawn over the screen.
  clearok(curscr, TRUE);
  shownValid_ = false;
  Push(true);
}

void NcursesConsole::Shutdown() {
  if (curses_ == nullptr) return;
  set_term(curses_);
  if (!suspended_) {
    Push(false);
    LeaveCursesMode();
  }
  delscreen(curses_);
  curses_ = nullptr;
}

}  // namespace fm::posix
