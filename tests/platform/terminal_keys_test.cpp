#include "platform/posix/terminal_keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fm::posix {
namespace {

std::string Key(int scan) {
  return std::string{'\0', static_cast<char>(scan)};
}

// For readable failures: the keys as text, NUL written as \0.
std::string Shown(const std::vector<std::string>& keys) {
  std::string text;
  for (const std::string& key : keys) {
    text += '[';
    for (char ch : key) {
      const auto byte = static_cast<unsigned char>(ch);
      text += byte >= 0x20 && byte < 0x7F ? std::string(1, ch) : "\\" + std::to_string(byte);
    }
    text += ']';
  }
  return text;
}

// A terminal's output in bursts: the characters of a burst arrive together,
// a burst at its time in milliseconds. The clock is the reader's: it moves
// only by what the reader waits.
struct Burst {
  int at;
  std::u32string text;
};

class ScriptedTerminal {
 public:
  explicit ScriptedTerminal(std::vector<Burst> bursts) : bursts_(std::move(bursts)) {}

  std::optional<char32_t> Next(int waitMilliseconds) {
    if (burst_ < bursts_.size() && bursts_[burst_].at <= now_ + waitMilliseconds) {
      now_ = std::max(now_, bursts_[burst_].at);
      const char32_t ch = bursts_[burst_].text[offset_];
      if (++offset_ == bursts_[burst_].text.size()) ++burst_, offset_ = 0;
      return ch;
    }
    now_ += waitMilliseconds;
    return std::nullopt;
  }
  bool Done() const { return burst_ == bursts_.size(); }

  // Every key read until the script ends; dropped sequences leave none.
  std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    while (!Done()) {
      std::string key = ReadPcKey([this](int ms) { return Next(ms); }, 1000);
      if (!key.empty()) keys.push_back(key);
    }
    return keys;
  }

 private:
  std::vector<Burst> bursts_;
  std::size_t burst_ = 0, offset_ = 0;
  int now_ = 0;
};

std::vector<std::string> KeysOf(std::u32string text) {
  return ScriptedTerminal({{0, std::move(text)}}).Keys();
}

TEST(ReadPcKey, EachTerminalsSequenceIsOnePcKey) {
  struct {
    const char* terminal;
    std::u32string sent;
    std::string pc;
  } cases[] = {
      // xterm, normal and application cursor modes
      {"xterm Up", U"\x1b[A", Key(72)},
      {"xterm Down", U"\x1b[B", Key(80)},
      {"xterm Right", U"\x1b[C", Key(77)},
      {"xterm Left", U"\x1bOD", Key(75)},
      {"xterm Home", U"\x1b[H", Key(71)},
      {"xterm End", U"\x1b[F", Key(79)},
      {"xterm app Home", U"\x1bOH", Key(71)},
      {"xterm app End", U"\x1bOF", Key(79)},
      {"xterm Insert", U"\x1b[2~", Key(82)},
      {"xterm Delete", U"\x1b[3~", Key(83)},
      {"xterm PgUp", U"\x1b[5~", Key(73)},
      {"xterm PgDn", U"\x1b[6~", Key(81)},
      {"xterm F1", U"\x1bOP", Key(59)},
      {"xterm F4", U"\x1bOS", Key(62)},
      {"xterm F5", U"\x1b[15~", Key(63)},
      {"xterm F6", U"\x1b[17~", Key(64)},
      {"xterm F10", U"\x1b[21~", Key(68)},
      {"xterm F11", U"\x1b[23~", Key(133)},
      {"xterm F12", U"\x1b[24~", Key(134)},
      {"xterm Shift+Tab", U"\x1b[Z", Key(15)},
      // xterm and tmux modifiers: 2 Shift, 3 Alt, 5 Ctrl
      {"Ctrl+Left", U"\x1b[1;5D", Key(115)},
      {"Alt+Home", U"\x1b[1;3H", Key(151)},
      {"Shift+Up", U"\x1b[1;2A", Key(72)},
      {"Shift+F1", U"\x1b[1;2P", Key(84)},
      {"Ctrl+F5", U"\x1b[15;5~", Key(98)},
      {"Alt+Delete", U"\x1b[3;3~", Key(163)},
      {"Alt+F12", U"\x1b[24;3~", Key(140)},
      // VT220, tmux, screen and the Linux console
      {"VT220 Home", U"\x1b[1~", Key(71)},
      {"VT220 End", U"\x1b[4~", Key(79)},
      {"VT220 F1", U"\x1b[11~", Key(59)},
      {"VT220 F4", U"\x1b[14~", Key(62)},
      {"VT220 F13 is Shift+F3", U"\x1b[25~", Key(86)},
      {"Linux F1", U"\x1b[[A", Key(59)},
      {"Linux F5", U"\x1b[[E", Key(63)},
      // rxvt
      {"rxvt Home", U"\x1b[7~", Key(71)},
      {"rxvt End", U"\x1b[8~", Key(79)},
      {"rxvt Shift+Home", U"\x1b[7$", Key(71)},
      {"rxvt Ctrl+Insert", U"\x1b[2^", Key(146)},
      {"rxvt Shift+F11", U"\x1b[23$", Key(135)},
      {"rxvt Shift+Up", U"\x1b[a", Key(72)},
      {"rxvt Ctrl+Left", U"\x1bOd", Key(115)},
      {"rxvt Alt+Home", U"\x1b\x1b[7~", Key(151)},
      // Alt with an ordinary key: ESC and the key
      {"Alt+A",
       U"\x1b"
       U"a",
       Key(30)},
      {"Alt+S", U"\x1bS", Key(31)},
      {"Alt+N", U"\x1bn", Key(49)},
      {"Alt+1",
       U"\x1b"
       U"1",
       Key(120)},
      {"Alt+Enter", U"\x1b\r", Key(28)},
      {"Alt+Backspace", U"\x1b\x7f", Key(14)},
      {"Alt+Esc", U"\x1b\x1b", Key(1)},
      {"Alt+[", U"\x1b[", Key(26)},
      {"Alt+O", U"\x1bO", Key(24)},
      // the numeric keypad in application mode
      {"keypad 0", U"\x1bOp", "0"},
      {"keypad 9", U"\x1bOy", "9"},
      {"keypad Enter", U"\x1bOM", "\r"},
      {"keypad +", U"\x1bOk", "+"},
      // ESC alone
      {"ESC", U"\x1b", "\x1b"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(KeysOf(c.sent)), Shown({c.pc})) << c.terminal;
}

TEST(ReadPcKey, SequencesOfNoPcKeyAreReadWholeAndDropped) {
  struct {
    const char* what;
    std::u32string sent;
  } cases[] = {
      {"a mouse report", U"\x1b[<0;10;5M"},   {"a cursor position report", U"\x1b[12;40R"},
      {"the start of a paste", U"\x1b[200~"}, {"an unknown number", U"\x1b[99~"},
      {"the keypad's 5", U"\x1b[E"},          {"Alt with a letter the PC lacks", U"\x1b\u00e7"},
  };
  for (const auto& c : cases) {
    // The digit after it is the next key, untouched.
    EXPECT_EQ(Shown(KeysOf(c.sent + U"7")), Shown({"7"})) << c.what;
  }
}

TEST(ReadPcKey, TheRestOfASequenceNeverBecomesKeys) {
  // End as tmux sends it, then a day typed at once.
  EXPECT_EQ(Shown(KeysOf(U"\x1b[4~16")), Shown({Key(79), "1", "6"}));
  EXPECT_EQ(Shown(KeysOf(U"\x1b[1~\x1b[7~\x1bOH\x1b[H5")),
            Shown({Key(71), Key(71), Key(71), Key(71), "5"}));
}

TEST(ReadPcKey, OnlyAnEscThatNothingFollowsSoonIsTheEscKey) {
  // ESC, then S a tenth of a second later: two keys.
  EXPECT_EQ(Shown(ScriptedTerminal({{0, U"\x1b"}, {100, U"S"}}).Keys()), Shown({"\x1b", "S"}));
  // A sequence whose characters come a few milliseconds apart is one key.
  EXPECT_EQ(Shown(ScriptedTerminal({{0, U"\x1b["}, {10, U"4"}, {20, U"~"}}).Keys()),
            Shown({Key(79)}));
  // A sequence broken off by a pause is dropped; what follows is a key.
  EXPECT_EQ(Shown(ScriptedTerminal({{0, U"\x1b[1"}, {100, U"5"}}).Keys()), Shown({"5"}));
}

TEST(ReadPcKey, NothingWithinTheWaitIsNoKey) {
  ScriptedTerminal terminal({{500, U"a"}});
  EXPECT_EQ(ReadPcKey([&](int ms) { return terminal.Next(ms); }, 100), "");
  EXPECT_EQ(ReadPcKey([&](int ms) { return terminal.Next(ms); }, 1000), "a");
}

TEST(PcKeyFromCharacter, CharactersBecomeCp850Bytes) {
  struct {
    char32_t ch;
    std::string pc;
  } cases[] = {
      {U'\n', "\r"},
      {U'\r', "\r"},
      {8, "\b"},
      {127, "\b"},
      {U'a', "a"},
      {U'9', "9"},
      {U'ç', "\x87"},
      {U'Ã', "\xC7"},
      {U'€', ""},
      {U'↕', ""},  // only a control code shows it: no
                   // key sends it
      {0, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PcKeyFromCharacter(c.ch), c.pc) << "character " << std::uint32_t(c.ch);
}

}  // namespace
}  // namespace fm::posix
