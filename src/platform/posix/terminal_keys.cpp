#include "platform/posix/terminal_keys.h"

#include <string_view>
#include <vector>

#include "platform/cp850.h"

namespace fm::posix {

namespace {

constexpr char32_t kEsc = 0x1b;

std::string Extended(int scanCode) {
  return std::string{'\0', static_cast<char>(scanCode)};
}

// Modifier bits as xterm counts them: its parameter is 1 + these bits.
constexpr int kShift = 1, kAlt = 2, kCtrl = 4;

// An extended key's PC scan codes alone and with Shift, Ctrl or Alt (Shift
// leaves the cursor keys as they are).
struct ScanCodes {
  int plain, shift, ctrl, alt;
};

constexpr ScanCodes kUp{72, 72, 141, 152}, kDown{80, 80, 145, 160}, kLeft{75, 75, 115, 155},
    kRight{77, 77, 116, 157}, kHome{71, 71, 119, 151}, kEnd{79, 79, 117, 159},
    kPageUp{73, 73, 132, 153}, kPageDown{81, 81, 118, 161}, kInsert{82, 82, 146, 162},
    kDelete{83, 83, 147, 163}, kBackTab{15, 15, 148, 165};
constexpr ScanCodes kFunction[12] = {
    {59, 84, 94, 104},  {60, 85, 95, 105},  {61, 86, 96, 106},    {62, 87, 97, 107},
    {63, 88, 98, 108},  {64, 89, 99, 109},  {65, 90, 100, 110},   {66, 91, 101, 111},
    {67, 92, 102, 112}, {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140},
};

std::string WithModifiers(const ScanCodes& key, int modifiers) {
  if (modifiers & kAlt) return Extended(key.alt);
  if (modifiers & kCtrl) return Extended(key.ctrl);
  if (modifiers & kShift) return Extended(key.shift);
  return Extended(key.plain);
}

// Alt with an ordinary key gives the scan code of the key's place on the PC
// keyboard; "" for keys the PC gives no Alt code.
std::string AltKey(char32_t ch) {
  static constexpr struct {
    std::string_view keys;
    int firstScanCode;
  } kRows[] = {
      {"QWERTYUIOP[]", 16},
      {"ASDFGHJKL;'`", 30},
      {"\\ZXCVBNM,./", 43},
      {"1234567890-=", 120},
  };
  if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
  for (const auto& row : kRows)
    for (std::size_t i = 0; i < row.keys.size(); ++i)
      if (ch == static_cast<unsigned char>(row.keys[i]))
        return Extended(row.firstScanCode + static_cast<int>(i));
  switch (ch) {
    case '\r':
    case '\n':
      return Extended(28);
    case 8:
    case 127:
      return Extended(14);
    case '\t':
      return Extended(165);
    default:
      return "";
  }
}

// The keys of the VT220 form "ESC [ n ~" (with rxvt's Home and End at 7 and
// 8, and Shift+F3 to Shift+F10 where VT220 keeps F13 to F20).
const ScanCodes* NumberedKey(int number, int& modifiers) {
  switch (number) {
    case 1:
    case 7:
      return &kHome;
    case 2:
      return &kInsert;
    case 3:
      return &kDelete;
    case 4:
    case 8:
      return &kEnd;
    case 5:
      return &kPageUp;
    case 6:
      return &kPageDown;
    default:
      break;
  }
  // F1-F5 at 11-15, F6-F10 at 17-21, F11 and F12 at 23 and 24: the gaps
  // are the VT220's.
  static constexpr int kFunctionNumbers[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  static constexpr int kShiftedNumbers[] = {25, 26, 28, 29, 31, 32, 33, 34};
  for (int i = 0; i < 12; ++i)
    if (number == kFunctionNumbers[i]) return &kFunction[i];
  for (int i = 0; i < 8; ++i)
    if (number == kShiftedNumbers[i]) {
      modifiers |= kShift;
      return &kFunction[i + 2];
    }
  return nullptr;
}

// The keys a final letter names: the cursor keys, Home, End, F1-F4 and
// Shift+Tab.
const ScanCodes* LetterKey(char32_t letter) {
  switch (letter) {
    case 'A':
      return &kUp;
    case 'B':
      return &kDown;
    case 'C':
      return &kRight;
    case 'D':
      return &kLeft;
    case 'H':
      return &kHome;
    case 'F':
      return &kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return &kFunction[letter - 'P'];
    case 'Z':
      return &kBackTab;
    default:
      return nullptr;
  }
}

// Numbers separated by ";"; an empty one is 0. nullopt when something else
// stands among them (a mouse report, a private mode).
std::optional<std::vector<int>> Parameters(std::u32string_view text) {
  std::vector<int> numbers{0};
  for (char32_t ch : text) {
    if (ch == ';') {
      numbers.push_back(0);
    } else if (ch >= '0' && ch <= '9') {
      if (numbers.back() > 10000) return std::nullopt;
      numbers.back() = numbers.back() * 10 + static_cast<int>(ch - '0');
    } else {
      return std::nullopt;
    }
  }
  return numbers;
}

// The modifier bits of xterm's parameter (1 + bits; 0 when absent).
int ModifierBits(int parameter) {
  return parameter > 1 ? (parameter - 1) & (kShift | kAlt | kCtrl) : 0;
}

// "ESC [" + parameters + final character.
std::string ControlSequenceKey(std::u32string_view parameters, char32_t final, int modifiers) {
  std::optional<std::vector<int>> numbers = Parameters(parameters);
  if (!numbers) return "";
  const std::vector<int>& n = *numbers;
  if (n.size() > 1) modifiers |= ModifierBits(n[1]);
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    // rxvt says Shift, Ctrl and both by the final character.
    if (final == '$' || final == '@') modifiers |= kShift;
    if (final == '^' || final == '@') modifiers |= kCtrl;
    const ScanCodes* key = NumberedKey(n[0], modifiers);
    return key != nullptr ? WithModifiers(*key, modifiers) : "";
  }
  // A letter key has no number before its modifier; anything else (a
  // cursor position report "ESC [ 12 ; 40 R") is no key.
  if (n[0] > 1) return "";
  if (final >= 'a' && final <= 'd') {  // rxvt's Shift with the cursor keys
    final -= 'a' - 'A';
    modifiers |= kShift;
  }
  const ScanCodes* key = LetterKey(final);
  return key != nullptr ? WithModifiers(*key, modifiers) : "";
}

// "ESC O" + modifier digits + final character: the cursor keys, Home, End
// and F1-F4 in the terminal's application mode, rxvt's Ctrl with the cursor
// keys, and the numeric keypad's keys.
std::string SingleShiftKey(std::u32string_view digits, char32_t final, int modifiers) {
  std::optional<std::vector<int>> numbers = Parameters(digits);
  if (!numbers || numbers->size() != 1) return "";
  modifiers |= ModifierBits(numbers->front());
  if (final >= 'a' && final <= 'd') {
    final -= 'a' - 'A';
    modifiers |= kCtrl;
  }
  if (const ScanCodes* key = LetterKey(final); key != nullptr && final != 'Z')
    return WithModifiers(*key, modifiers);
  if (modifiers != 0) return "";
  if (final == 'M') return "\r";
  if (final == 'X') return "=";
  // j to y: * + , - . / and the digits.
  if (final >= 'j' && final <= 'y') return std::string(1, static_cast<char>(final - 'j' + '*'));
  return "";
}

// The characters that followed an ESC, one at a time.
class EscapeSequence {
 public:
  // True once the sequence is complete: no further character belongs to it.
  bool Add(char32_t ch) {
    if (text_.empty() && ch == kEsc && !alt_) {
      alt_ = true;  // rxvt's Alt: ESC, then the key's own sequence
      return false;
    }
    text_ += ch;
    if (text_.size() == 1) return ch != '[' && ch != 'O';
    if (text_[0] == 'O') return !(ch >= '0' && ch <= '9');
    if (text_ == U"[[") return false;  // the Linux console's F1-F5: a letter follows
    if (text_.size() == 3 && text_[1] == '[') return true;
    // Parameters and intermediates run from space to "?"; rxvt's "$" ends
    // a sequence as a final character does.
    return ch == '$' || ch < 0x20 || ch > 0x3F;
  }

  // The key once the sequence is complete, or when no more came in time.
  std::string Key(bool complete) const {
    const int modifiers = alt_ ? kAlt : 0;
    if (text_.empty()) return alt_ ? Extended(1) : "\x1b";  // Alt+Esc, or ESC alone
    // ESC and one key: Alt with it, also "[" and "O" that nothing followed.
    if (text_.size() == 1) return alt_ ? "" : AltKey(text_[0]);
    if (!complete) return "";
    const std::u32string_view text = text_;
    const char32_t final = text.back();
    if (text[0] == 'O') return SingleShiftKey(text.substr(1, text.size() - 2), final, modifiers);
    if (text[1] == '[') {
      if (final < 'A' || final > 'E') return "";
      return WithModifiers(kFunction[final - 'A'], modifiers);
    }
    return ControlSequenceKey(text.substr(1, text.size() - 2), final, modifiers);
  }

 private:
  std::u32string text_;
  bool alt_ = false;
};

}  // namespace

std::string PcKeyFromCharacter(char32_t ch) {
  switch (ch) {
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
  if (ch < 0x80) return std::string(1, static_cast<char>(ch));
  // A typed character that only a control code shows (↕) is no key the PC
  // keyboard could send.
  std::optional<std::uint8_t> byte = Cp850FromUnicode(ch);
  if (!byte || *byte < 0x80) return "";
  return std::string(1, static_cast<char>(*byte));
}

std::string ReadPcKey(const NextCharacter& next, int waitMilliseconds) {
  const std::optional<char32_t> first = next(waitMilliseconds);
  if (!first) return "";
  if (*first != kEsc) return PcKeyFromCharacter(*first);
  EscapeSequence sequence;
  bool complete = false;
  while (!complete) {
    const std::optional<char32_t> ch = next(kEscapeSequenceGapMilliseconds);
    if (!ch) break;
    complete = sequence.Add(*ch);
  }
  return sequence.Key(complete);
}

}  // namespace fm::posix
