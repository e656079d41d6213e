#include "platform/posix/ncurses_console.h"

#include <curses.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fm::posix {

// For readable failures of the colour cases.
void PrintTo(const CursesColours& c, std::ostream* os) {
  *os << "{fg " << c.foreground << " bg " << c.background << (c.bold ? " bold" : "")
      << (c.blink ? " blink" : "") << "}";
}

namespace {

std::string Key(int scan) {
  return std::string{'\0', static_cast<char>(scan)};
}

TEST(PcKeyFromCurses, KeypadKeysBecomeNulAndScanCode) {
  struct {
    int key;
    std::string pc;
  } cases[] = {
      {KEY_LEFT, Key(75)}, {KEY_RIGHT, Key(77)}, {KEY_UP, Key(72)},     {KEY_DOWN, Key(80)},
      {KEY_HOME, Key(71)}, {KEY_END, Key(79)},   {KEY_DC, Key(83)},     {KEY_F(1), Key(59)},
      {KEY_F(2), Key(60)}, {KEY_F(10), Key(68)}, {KEY_BACKSPACE, "\b"}, {KEY_ENTER, "\r"},
      {KEY_RESIZE, ""},    {KEY_MOUSE, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PcKeyFromCurses(true, c.key), c.pc) << "curses key " << c.key;
}

TEST(PcKeyFromCurses, CharactersBecomeCp850Bytes) {
  struct {
    char32_t ch;
    std::string pc;
  } cases[] = {
      {U'\n', "\r"},
      {U'\r', "\r"},
      {8, "\b"},
      {127, "\b"},
      {27, "\x1b"},
      {U'a', "a"},
      {U'9', "9"},
      {U'ç', "\x87"},
      {U'Ã', "\xC7"},
      {U'€', ""},
      {U'↕', ""},  // only a control
                   // code shows it: no
                   // key sends it
      {0, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PcKeyFromCurses(false, c.ch), c.pc) << "character " << std::uint32_t(c.ch);
  // A function key's number must not be read as a character.
  EXPECT_NE(PcKeyFromCurses(false, KEY_LEFT), Key(75));
}

TEST(CursesColours, DosOrderIsBgr) {
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int dos = 0; dos < 16; ++dos) EXPECT_EQ(CursesColour(dos), expected[dos]) << dos;
}

TEST(CursesColours, BrightAndBlinkDependOnTheTerminal) {
  struct {
    int fg, bg, colours;
    CursesColours look;
  } cases[] = {
      {7, 0, 256, {7, 0, false, false}},    // white on black
      {14, 1, 256, {11, 4, false, false}},  // yellow on blue
      {28, 3, 256, {9, 6, false, true}},    // blinking light red on cyan
      {14, 9, 16, {11, 12, false, false}},  // bright background
      {14, 1, 8, {3, 4, true, false}},      // 8 colours: bright is bold
      {28, 9, 8, {1, 4, true, true}},       // and a bright background is lost
  };
  for (const auto& c : cases)
    EXPECT_EQ(CursesColoursFor(c.fg, c.bg, c.colours), c.look)
        << "fg " << c.fg << " bg " << c.bg << " on " << c.colours << " colours";
}

TEST(TerminalGlyph, AsciiFallbackOnlyForMissingGlyphs) {
  EXPECT_EQ(TerminalGlyph(0x12, false), U'↕');
  EXPECT_EQ(TerminalGlyph(0x12, true), U'|');
  EXPECT_EQ(TerminalGlyph(0xC9, true), U'╔');
  EXPECT_EQ(TerminalGlyph(0x87, true), U'ç');
}

TEST(CursorShapeNumber, UnderlineOrBlock) {
  EXPECT_EQ(CursorShapeNumber(6, 7), 4);
  EXPECT_EQ(CursorShapeNumber(0, 7), 2);
}

// A console that renders into a temporary file, as a terminal of type `term`,
// and reads the keys a test types into a pipe.
class RenderedConsole {
 public:
  explicit RenderedConsole(const char* term) : out_(std::tmpfile()) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    in_ = fdopen(fds[0], "r");
    keys_ = fds[1];
    console_.emplace(NcursesOptions{out_, in_, term});
  }
  ~RenderedConsole() {
    console_.reset();
    std::fclose(out_);
    std::fclose(in_);
    close(keys_);
  }
  void Type(std::string_view bytes) {
    if (write(keys_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      std::abort();
  }
  NcursesConsole& Console() { return *console_; }
  // Everything the console has written so far.
  std::string Output() {
    std::fflush(out_);
    std::string text;
    std::rewind(out_);
    for (int ch; (ch = std::fgetc(out_)) != EOF;) text.push_back(static_cast<char>(ch));
    std::fseek(out_, 0, SEEK_END);
    return text;
  }

 private:
  std::FILE* out_;
  std::FILE* in_;
  int keys_;
  std::optional<NcursesConsole> console_;
};

TEST(NcursesConsole, DrawsCp850GlyphsAndColours) {
  struct {
    const char* term;
    std::vector<std::string> shown;
    std::vector<std::string> absent;
  } cases[] = {
      {"xterm-256color", {"╔", "↕", "\x1b[91m\x1b[44m", "\x1b[4 q"}, {}},
      {"xterm", {"╔", "↕", "\x1b[0;1m\x1b[31m\x1b[44m"}, {"\x1b[91m"}},
      {"linux", {"╔|"}, {"↕"}},
  };
  for (const auto& c : cases) {
    RenderedConsole rendered(c.term);
    TextScreen& screen = rendered.Console().Screen();
    screen.SetColors(12, 1);  // light red on blue
    screen.Locate(3, 10);
    screen.Print("\xC9\x12");
    screen.SetCursorVisible(true);
    EXPECT_EQ(rendered.Console().PollKey(), "");
    rendered.Console().Shutdown();
    const std::string out = rendered.Output();
    for (const auto& s : c.shown) EXPECT_NE(out.find(s), std::string::npos) << c.term << ": " << s;
    for (const auto& s : c.absent) EXPECT_EQ(out.find(s), std::string::npos) << c.term << ": " << s;
  }
}

TEST(NcursesConsole, AnUnknownTerminalIsAnError) {
  std::FILE* out = std::tmpfile();
  EXPECT_THROW(NcursesConsole(NcursesOptions{out, stdin, "no-such-terminal"}), std::runtime_error);
  std::fclose(out);
}

TEST(NcursesConsole, HasTwentyFiveRowsWithoutLinesInTheEnvironment) {
  ASSERT_EQ(std::getenv("LINES"), nullptr);
  RenderedConsole rendered("xterm-256color");
  rendered.Console().Screen().Locate(25, 1);
  rendered.Console().Screen().Print("status line");
  rendered.Console().PollKey();
  EXPECT_NE(rendered.Output().find("status line"), std::string::npos);
  EXPECT_EQ(std::getenv("LINES"), nullptr) << "left for the commands the closing runs";
}

TEST(NcursesConsole, RefreshDrawsAtMostTenTimesASecond) {
  RenderedConsole rendered("xterm-256color");
  NcursesConsole& console = rendered.Console();
  console.Screen().Print("first");
  console.Refresh();
  ASSERT_NE(rendered.Output().find("first"), std::string::npos);

  console.Screen().Print(" second");
  console.Refresh();  // too soon after the last push
  EXPECT_EQ(rendered.Output().find("second"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  console.Refresh();
  EXPECT_NE(rendered.Output().find("second"), std::string::npos);
}

TEST(NcursesConsole, ResumeRedrawsTheWholeScreen) {
  RenderedConsole rendered("xterm-256color");
  NcursesConsole& console = rendered.Console();
  console.Screen().Print("\xC9\xCD\xBB");
  console.PollKey();
  console.Suspend();
  const std::size_t before = rendered.Output().size();
  console.Resume();
  EXPECT_NE(rendered.Output().find("╔═╗", before), std::string::npos);
}

TEST(NcursesConsole, IdleWaitsBrieflyWhenNoKeyIsThere) {
  RenderedConsole rendered("xterm-256color");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rendered.Console().PollKey(), "");
  rendered.Console().Idle();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(30));
  EXPECT_LT(waited, std::chrono::milliseconds(500));
}

TEST(NcursesConsole, ReadsTypedKeysInOrder) {
  RenderedConsole rendered("xterm-256color");
  NcursesConsole& console = rendered.Console();
  rendered.Type("a\x1bOD\xc3\xa7\r");  // a, Left as xterm sends it, ç, Enter
  EXPECT_EQ(console.PollKey(), "a");
  EXPECT_EQ(console.PollKey(), Key(75));
  EXPECT_EQ(console.PollKey(), "\x87");
  EXPECT_EQ(console.PollKey(), "\r");
  EXPECT_EQ(console.PollKey(), "");

  // A lone Escape arrives after the short Escape delay, not a second later.
  rendered.Type("\x1b");
  const auto start = std::chrono::steady_clock::now();
  std::string key;
  while (key.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
    key = console.PollKey();
    if (key.empty()) console.Idle();
  }
  EXPECT_EQ(key, "\x1b");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

}  // namespace
}  // namespace fm::posix
