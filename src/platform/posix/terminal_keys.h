// The keyboard as a terminal reports it, read back as the PC's key codes.
// A terminal sends an extended key (Home, F1, Alt+A ...) as an escape
// sequence whose form depends on the terminal: xterm, VT220, rxvt, the Linux
// console and tmux each have their own. The reader takes every sequence
// whole, so that no part of it is ever seen as a key of its own, and only an
// ESC that nothing follows within a few milliseconds is the ESC key.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace fm::posix {

// How long the reader waits for the next character of an escape sequence. A
// terminal sends a sequence in one write, so its characters arrive together;
// nobody types ESC and a second key this fast.
inline constexpr int kEscapeSequenceGapMilliseconds = 25;

// The next character the terminal sent, or nullopt when none came within
// `waitMilliseconds` (0: only what is already there).
using NextCharacter = std::function<std::optional<char32_t>(int waitMilliseconds)>;

// Reads one key: one CP850 byte for an ordinary key ("\r" for Enter, "\b"
// for Backspace), NUL plus the PC scan code for an extended key ("\0G" Home,
// "\0;" F1, "\0\x1E" Alt+A, "\0s" Ctrl+Left), ESC for ESC alone. "" when no
// key came within `waitMilliseconds`, and for what no PC keyboard sends (a
// mouse report, a character CP850 lacks): such a sequence is read to its end
// and dropped.
std::string ReadPcKey(const NextCharacter& next, int waitMilliseconds);

// The PC key for a character the terminal sent outside an escape sequence.
std::string PcKeyFromCharacter(char32_t ch);

}  // namespace fm::posix
