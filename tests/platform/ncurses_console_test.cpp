/*
 * Drives a curses console as a user at a terminal would, with its output going to a temporary file
 * and its keys coming from a pipe. A test draws on the console's screen, calls PollKey or Refresh
 * to push the drawing out, and searches the bytes written for the expected text and escape
 * sequences. The character set and screen size come from environment variables, which belong to
 * the whole process, so a test sets them before it builds the console and has them put back at its
 * end.
 */
#include "platform/posix/ncurses_console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace fm::posix {
namespace {

// Keys without a character arrive as a zero byte followed by a scan code, so Key(75) is two bytes
// long. The braces build the string from characters; a literal starting with a zero would come out
// empty.
std::string Key(int scan) {
  return std::string{'\0', static_cast<char>(scan)};
}

// Sets environment variables for one test and puts the old values back; the
// console takes its character set from them.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      // An unset variable is saved as no value, apart from one set to an empty text, so that each
      // is put back as it was. The old text is copied before setenv can invalidate the pointer.
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      if (value != nullptr) {
        setenv(name, value, 1);
      } else {
        // A null value asks for the variable to be absent during the test.
        unsetenv(name);
      }
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, old] : saved_) {
      if (old) {
        setenv(name, old->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
    // Reads the locale from the environment again, so it must come after the variables are back;
    // otherwise later tests would keep this one's character set.
    std::setlocale(LC_CTYPE, "");
  }

 private:
  // The names are kept as bare pointers and must outlive the object, as string literals do.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The locale of a UTF-8 terminal and of one that is not.
ScopedEnvironment Utf8Locale() {
  // LC_ALL overrides LC_CTYPE and LANG. The object is built directly in the caller's variable, so
  // the old values come back at the end of the caller's scope; a result left unnamed would undo
  // the change at once.
  return ScopedEnvironment{{"LC_ALL", "C.UTF-8"}};
}

// A console that renders into a temporary file, as a terminal of type `term`,
// and reads the keys a test types into a pipe.
class RenderedConsole {
 public:
  // `clock`: the seconds the console keeps its drawing rate by; empty for
  // the system's.
  explicit RenderedConsole(const char* term, std::function<double()> clock = {})
      : out_(std::tmpfile()) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    // The stream owns the reading end from here on and closes it with fclose; the writing end
    // stays a plain descriptor that the destructor closes.
    in_ = fdopen(fds[0], "r");
    keys_ = fds[1];
    // Built last, because it needs both streams open; the optional makes that delay possible.
    console_.emplace(NcursesOptions{out_, in_, term, std::move(clock)});
  }
  ~RenderedConsole() {
    // The console goes first, while the streams it was given are still open.
    console_.reset();
    std::fclose(out_);
    std::fclose(in_);
    close(keys_);
  }
  void Type(std::string_view bytes) {
    // The bytes wait in the pipe until the console reads them, so a test can type before it polls.
    // A short write aborts, since the test would otherwise run with keys missing.
    if (write(keys_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      std::abort();
  }
  NcursesConsole& Console() { return *console_; }
  // Everything the console has written so far.
  std::string Output() {
    // Pushes out what is still buffered, so that reading from the start finds it.
    std::fflush(out_);
    std::string text;
    std::rewind(out_);
    for (int ch; (ch = std::fgetc(out_)) != EOF;) text.push_back(static_cast<char>(ch));
    // Goes back to the end so that the console's next output is added after the old. C also
    // requires a repositioning between reading a stream and writing to it.
    std::fseek(out_, 0, SEEK_END);
    return text;
  }

 private:
  std::FILE* out_;
  std::FILE* in_;
  int keys_;
  std::optional<NcursesConsole> console_;
};

bool HasByteAbove7Bits(std::string_view text) {
  // The cast matters: where char is signed, a byte such as 0xC9 is negative and would never reach
  // 0x80.
  for (char ch : text)
    if (static_cast<unsigned char>(ch) >= 0x80) return true;
  return false;
}

TEST(NcursesConsole, DrawsCp850GlyphsAndColours) {
  const ScopedEnvironment locale = Utf8Locale();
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
    // Nothing was typed, so the answer is empty; the call is made because it also sends the
    // drawing to the terminal.
    EXPECT_EQ(rendered.Console().PollKey(), "");
    rendered.Console().Shutdown();
    const std::string out = rendered.Output();
    for (const auto& s : c.shown) EXPECT_NE(out.find(s), std::string::npos) << c.term << ": " << s;
    for (const auto& s : c.absent) EXPECT_EQ(out.find(s), std::string::npos) << c.term << ": " << s;
  }
}

TEST(NcursesConsole, WithoutUtf8TheFrameIsTheTerminalsLineDrawing) {
  const ScopedEnvironment locale{{"LC_ALL", "C"}};
  struct {
    const char* term;
    std::vector<std::string> shown;
  } cases[] = {
      {"xterm-256color", {"\x1b(0", "lqk"}},  // the line-drawing set, then ╔═╗
      {"mach-color", {"+-+"}},                // no line drawing at all
  };
  for (const auto& c : cases) {
    RenderedConsole rendered(c.term);
    // The literal is split after \x87 because the "a" that follows is a hexadecimal digit and
    // would be read as part of the escape.
    rendered.Console().Screen().Print(
        "\xC9\xCD\xBB Fran\x87"
        "a \xC7");
    rendered.Console().PollKey();
    rendered.Console().Shutdown();
    const std::string out = rendered.Output();
    for (const auto& s : c.shown) EXPECT_NE(out.find(s), std::string::npos) << c.term << ": " << s;
    // Accented letters lose their accents: 0x87, a c with cedilla, becomes "c", and 0xC7, a
    // capital A with tilde, becomes "A".
    EXPECT_NE(out.find("Franca A"), std::string::npos) << c.term;
    EXPECT_FALSE(HasByteAbove7Bits(out)) << c.term << ": " << out;
  }
}

TEST(NcursesConsole, AnUnknownTerminalIsAnError) {
  std::FILE* out = std::tmpfile();
  EXPECT_THROW(NcursesConsole(NcursesOptions{out, stdin, "no-such-terminal", {}}),
               std::runtime_error);
  std::fclose(out);
}

TEST(NcursesConsole, HasTwentyFiveRowsWithoutLinesInTheEnvironment) {
  // The test means nothing if LINES is set, as curses would take the number of rows from it.
  ASSERT_EQ(std::getenv("LINES"), nullptr);
  RenderedConsole rendered("xterm-256color");
  // The output is a plain file with no window size to ask for, and xterm's terminfo entry gives 24
  // lines, so row 25 appears only if the console provides for it.
  rendered.Console().Screen().Locate(25, 1);
  rendered.Console().Screen().Print("status line");
  rendered.Console().PollKey();
  EXPECT_NE(rendered.Output().find("status line"), std::string::npos);
  EXPECT_EQ(std::getenv("LINES"), nullptr) << "left for the commands the closing runs";
}

TEST(NcursesConsole, RefreshDrawsAtMostTenTimesASecond) {
  double now = 100;
  // The clock reads `now` by reference, so the test moves time by changing the variable, which is
  // declared first and so outlives the console.
  RenderedConsole rendered("xterm-256color", [&] { return now; });
  NcursesConsole& console = rendered.Console();
  console.Screen().Print("first");
  console.Refresh();
  ASSERT_NE(rendered.Output().find("first"), std::string::npos);

  console.Screen().Print(" second");
  // From the push at 100 to 100.05 is half the tenth of a second required. The later 0.06 brings
  // it to 0.11, clear of rounding at exactly 0.1.
  now += 0.05;
  EXPECT_FALSE(console.RefreshDue());
  console.Refresh();  // too soon after the last push
  EXPECT_EQ(rendered.Output().find("second"), std::string::npos);
  now += 0.06;
  EXPECT_TRUE(console.RefreshDue());
  // The text held back by the refresh that came too soon was not lost; it goes out now.
  console.Refresh();
  EXPECT_NE(rendered.Output().find("second"), std::string::npos);
}

TEST(NcursesConsole, ResumeRedrawsTheWholeScreen) {
  const ScopedEnvironment locale = Utf8Locale();
  RenderedConsole rendered("xterm-256color");
  NcursesConsole& console = rendered.Console();
  console.Screen().Print("\xC9\xCD\xBB");
  console.PollKey();
  console.Suspend();
  // Measured after Suspend, so the frame found beyond this point was drawn by Resume, though the
  // screen's content had not changed.
  const std::size_t before = rendered.Output().size();
  console.Resume();
  EXPECT_NE(rendered.Output().find("╔═╗", before), std::string::npos);
}

TEST(NcursesConsole, CtrlLRedrawsTheWholeScreenAndIsNoKey) {
  RenderedConsole rendered("xterm-256color");
  NcursesConsole& console = rendered.Console();
  console.Screen().Print("Confirma? <S/N> = ");
  console.PollKey();
  const std::size_t before = rendered.Output().size();
  console.PollKey();
  // Shows that a poll with no change writes nothing, so whatever is written after this point is
  // the work of Ctrl-L.
  ASSERT_EQ(rendered.Output().size(), before) << "nothing changed, nothing drawn";

  rendered.Type("\x0cS");
  // One poll takes Ctrl-L, redraws and returns no key. The S typed with it is not swallowed: it
  // waits for the last poll.
  EXPECT_EQ(console.PollKey(), "");
  const std::string redrawn = rendered.Output().substr(before);
  EXPECT_NE(redrawn.find("\x1b[H\x1b[2J"), std::string::npos) << "the terminal is cleared";
  EXPECT_NE(redrawn.find("Confirma? <S/N> = "), std::string::npos);
  EXPECT_EQ(console.PollKey(), "S");
}

TEST(NcursesConsole, ATerminalTooSmallShowsOnlyTheRequestToEnlargeItAndTakesNoKeys) {
  // Curses takes its size from these variables; 20 rows by 70 columns is less than the console
  // needs.
  const ScopedEnvironment size{{"LINES", "20"}, {"COLUMNS", "70"}};
  RenderedConsole rendered("xterm-256color");
  NcursesConsole& console = rendered.Console();
  console.Screen().Print("Confirma? <S/N> = ");
  rendered.Type("S");
  // The waiting S is dropped, not kept for later: after Idle the next poll is still empty.
  EXPECT_EQ(console.PollKey(), "");
  console.Idle();
  EXPECT_EQ(console.PollKey(), "");
  const std::string out = rendered.Output();
  // Centred: row 11 of 20, column 21 of 70 for its 29 characters.
  EXPECT_NE(out.find("\x1b[11;21H" + std::string(kEnlargeTheWindow)), std::string::npos) << out;
  EXPECT_EQ(out.find("Confirma"), std::string::npos);
  EXPECT_NE(out.find('\a'), std::string::npos) << "the refused key rings the bell";
}

TEST(NcursesConsole, AKeyThatComesWhileIdleIsTheNextPolled) {
  RenderedConsole rendered("xterm-256color");
  NcursesConsole& console = rendered.Console();
  EXPECT_EQ(console.PollKey(), "");
  rendered.Type("x");
  // Idle reads the key while it waits, and must hold on to it for the next poll.
  console.Idle();
  EXPECT_EQ(console.PollKey(), "x");
  // With no key typed, Idle has to return by itself, or the test would hang here.
  console.Idle();
  EXPECT_EQ(console.PollKey(), "");
}

TEST(NcursesConsole, ReadsTypedKeysInOrder) {
  const ScopedEnvironment locale = Utf8Locale();
  RenderedConsole rendered("xterm-256color");
  NcursesConsole& console = rendered.Console();
  // The two bytes of the UTF-8 letter must come back as the single CP850 byte 0x87, which is why
  // the locale is set first.
  rendered.Type("a\x1bOD\xc3\xa7\r");  // a, Left as xterm sends it, ç, Enter
  EXPECT_EQ(console.PollKey(), "a");
  EXPECT_EQ(console.PollKey(), Key(75));
  EXPECT_EQ(console.PollKey(), "\x87");
  EXPECT_EQ(console.PollKey(), "\r");
  EXPECT_EQ(console.PollKey(), "");

  // Home and End as tmux sends them, which xterm's terminfo does not list.
  rendered.Type("\x1b[1~\x1b[4~5");
  EXPECT_EQ(console.PollKey(), Key(71));
  EXPECT_EQ(console.PollKey(), Key(79));
  EXPECT_EQ(console.PollKey(), "5");

  // A lone Escape arrives as the Escape key once nothing follows it.
  rendered.Type("\x1b");
  const auto start = std::chrono::steady_clock::now();
  std::string key;
  // Escape also begins the sequences of other keys, so the first polls may come back empty. The
  // five seconds are a limit that turns a key that never comes into a failed check instead of an
  // endless loop.
  while (key.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    key = console.PollKey();
    if (key.empty()) console.Idle();
  }
  EXPECT_EQ(key, "\x1b");
}

}  // namespace
}  // namespace fm::posix
