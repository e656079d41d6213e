#include "platform/posix/ncurses_console.h"

#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/cp850.h"
#include "platform/posix/cell_look.h"
#include "platform/posix/terminal_keys.h"

namespace fm::posix {

namespace {

// How long Idle waits for a key: short enough that the program's own
// time-outs stay exact, long enough that a key wait costs no CPU.
constexpr int kKeyWaitMilliseconds = 50;
constexpr double kRefreshInterval = 0.1;
// Tones come in pairs (a rising and a falling note); one bell is enough.
constexpr double kBellGap = 0.5;
// Ctrl-L: the user asks for the screen to be drawn anew. No key of the
// closing's.
constexpr std::string_view kRedrawKey = "\x0c";

double MonotonicSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void SleepSeconds(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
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

// True when the locale the user asked for names UTF-8, installed or not.
bool AsksForUtf8() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    std::string name(value);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos;
  }
  return false;
}

// Takes the user's character set, which is the terminal's (the rest of the
// locale would change nothing the closing writes); true when it is UTF-8.
// A UTF-8 locale that is not installed still says what the terminal speaks.
bool TakeUserCharacterSet() {
  if (std::setlocale(LC_CTYPE, "") == nullptr && AsksForUtf8()) std::setlocale(LC_CTYPE, "C.UTF-8");
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// True when the locale's character set has `glyph`.
bool LocaleWrites(char32_t glyph) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  return std::wcrtomb(bytes, static_cast<wchar_t>(glyph), &state) != static_cast<std::size_t>(-1);
}

// The character curses draws for CP850 byte `ch`, with the line-drawing
// attribute added to `attrs` where it takes one. Without UTF-8: the
// terminal's own line drawing (or the + - | curses puts in its place when
// the terminal has none), the glyph where the locale has it, else ASCII.
wchar_t Glyph(std::uint8_t ch, bool utf8, bool asciiFallback, attr_t& attrs) {
  if (utf8) return static_cast<wchar_t>(TerminalGlyph(ch, asciiFallback));
  if (const char letter = LineDrawingLetter(ch); letter != 0) {
    const chtype drawing = NCURSES_ACS(letter);
    attrs |= drawing & A_ATTRIBUTES;
    return static_cast<wchar_t>(drawing & A_CHARTEXT);
  }
  const char32_t glyph = kCp850ToUnicode[ch];
  return static_cast<wchar_t>(LocaleWrites(glyph) ? glyph : AsciiGlyph(ch));
}

}  // namespace

NcursesConsole::NcursesConsole(const NcursesOptions& options)
    : clock_(options.clock ? options.clock : MonotonicSeconds) {
  // The character set decides how the cells are drawn (Glyph): never in
  // bytes the terminal would read as other characters.
  utf8_ = TakeUserCharacterSet();

  // What is not a terminal is drawn for 80 x 25: without these curses takes
  // 24 lines. They are not left for children, and on a terminal its window
  // says the size (TakeWindowSize).
  const bool terminal = isatty(fileno(options.out)) != 0;
  const bool setLines = !terminal && std::getenv("LINES") == nullptr;
  const bool setColumns = !terminal && std::getenv("COLUMNS") == nullptr;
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
  // The keys are read whole by ReadPcKey; curses' own decoding would know
  // only the forms terminfo lists for this TERM and hand the rest over as
  // loose characters.
  keypad(stdscr, FALSE);
  nodelay(stdscr, TRUE);
  if (has_colors()) {
    start_color();
    colours_ = COLORS;
  } else {
    colours_ = 0;
  }
  cursorShapeCapability_ = StringCapability("Ss");
  // The Linux console's fonts lack some PC glyphs.
  asciiFallback_ = term.rfind("linux", 0) == 0;
  TakeWindowSize();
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
  if (tooSmall_) {
    if (!shownValid_) ShowEnlargeRequest();
    return;
  }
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
      const wchar_t text[2] = {Glyph(cell.ch, utf8_, asciiFallback_, attrs), 0};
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
  lastPush_ = clock_();
}

void NcursesConsole::ShowEnlargeRequest() {
  werase(stdscr);
  curs_set(0);
  shownVisibility_ = 0;
  const int length = static_cast<int>(std::strlen(kEnlargeTheWindow));
  mvwaddnstr(stdscr, LINES / 2, std::max(0, (COLS - length) / 2), kEnlargeTheWindow, COLS);
  wnoutrefresh(stdscr);
  doupdate();
  shownValid_ = true;
  lastPush_ = clock_();
}

void NcursesConsole::TakeWindowSize() {
  // LINES and COLUMNS in the environment would win over the window's size
  // in curses' own reckoning, also at a size change; a shell may have
  // exported the size it started with.
  winsize window{};
  if (ioctl(fileno(out_), TIOCGWINSZ, &window) == 0 && window.ws_row > 0 && window.ws_col > 0 &&
      (window.ws_row != LINES || window.ws_col != COLS))
    resize_term(window.ws_row, window.ws_col);
  tooSmall_ = LINES < TextScreen::kRows || COLS < TextScreen::kColumns;
}

void NcursesConsole::Redraw() {
  if (curses_ == nullptr || suspended_) return;
  set_term(curses_);
  TakeWindowSize();
  // What the terminal shows is unknown (a new size, a program that wrote
  // over it): every cell is sent again, and the cells beyond the model's are
  // blanked.
  clearok(curscr, TRUE);
  werase(stdscr);
  shownValid_ = false;
  Push(true);
}

void NcursesConsole::Refresh() {
  if (RefreshDue()) Push(false);
}

bool NcursesConsole::RefreshDue() {
  return clock_() - lastPush_ >= kRefreshInterval;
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
  std::string key =
      ReadPcKey([this](int milliseconds) { return NextCharacter(milliseconds); }, waitMilliseconds);
  if (resized_ || key == kRedrawKey) {
    resized_ = false;
    if (key == kRedrawKey) key.clear();
    Redraw();
  }
  if (!tooSmall_) return key;
  // Nobody answers a question that cannot be seen; the bell says the key
  // was not taken.
  if (!key.empty()) beep();
  return "";
}

std::optional<char32_t> NcursesConsole::NextCharacter(int waitMilliseconds) {
  wtimeout(stdscr, waitMilliseconds);
  wint_t ch = 0;
  const int status = wget_wch(stdscr, &ch);
  if (status == ERR) return std::nullopt;
  if (status == KEY_CODE_YES) {
    // Without the keypad, curses reports only a size change this way.
    if (ch == KEY_RESIZE) resized_ = true;
    return std::nullopt;
  }
  return static_cast<char32_t>(ch);
}

void NcursesConsole::Beep() {
  Push(false);
  if (curses_ != nullptr) beep();
}

void NcursesConsole::Tone(int /*hertz*/, int ticks) {
  Push(false);
  const double now = clock_();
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
  Redraw();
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
