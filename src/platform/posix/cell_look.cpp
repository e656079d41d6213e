/*
 * Translates DOS screen attributes and CP850 bytes into what a terminal can draw. CursesColoursFor
 * fits a colour pair to the number of colours at hand, through CursesColour. The character
 * functions look the byte up in constant tables, and TerminalGlyph borrows AsciiGlyph's answer for
 * the arrows it replaces. Nothing here keeps state or calls curses.
 */
#include "platform/posix/cell_look.h"

#include <string_view>

#include "platform/cp850.h"

namespace fm::posix {

int CursesColour(int dosColour) {
  // Swaps the red and blue bits and keeps the bright one: DOS 12 has low bits 4, which give 1, and
  // adding 8 makes 9.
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
    // Foreground 12 becomes 1 with bold set, while background 12 becomes plain 1 and loses its
    // brightness.
    c.foreground = CursesColour(fg & 7);
    c.background = CursesColour(bg & 7);
    c.bold = (fg & 8) != 0;
  }
  return c;
}

char32_t TerminalGlyph(std::uint8_t ch, bool asciiFallback) {
  const char32_t glyph = kCp850ToUnicode[ch];
  if (!asciiFallback) return glyph;
  switch (glyph) {
    case U'↕':
    case U'↨':
    case U'►':
    case U'◄':
    case U'▲':
    case U'▼':
      return static_cast<char32_t>(AsciiGlyph(ch));
    default:
      return glyph;
  }
}

char LineDrawingLetter(std::uint8_t ch) {
  // Each letter with the glyphs it stands for; the arrows are ACS's own.
  static constexpr struct {
    char letter;
    std::u32string_view glyphs;
  } kLetters[] = {
      {'q', U"─═"}, {'x', U"│║"}, {'l', U"┌╔"}, {'k', U"┐╗"}, {'m', U"└╚"}, {'j', U"┘╝"},
      {'t', U"├╠"}, {'u', U"┤╣"}, {'w', U"┬╦"}, {'v', U"┴╩"}, {'n', U"┼╬"}, {'a', U"░▒▓"},
      {'0', U"█"},  {'+', U"►"},  {',', U"◄"},  {'-', U"▲"},  {'.', U"▼"},
  };
  const char32_t glyph = kCp850ToUnicode[ch];
  for (const auto& entry : kLetters)
    if (entry.glyphs.find(glyph) != std::u32string_view::npos) return entry.letter;
  return 0;
}

char AsciiGlyph(std::uint8_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<char>(ch);
  // clang-format off
  static constexpr std::string_view kBelowSpace =
      " oo*****#o#oo***><|!PS_|^v><L-^v";
  static constexpr std::string_view kUpperHalf =
      "CueaaaaceeeiiiAA" "EaAooouuyOUoLOxf" "aiounNao?R-%%!<>" "###|+AAAC+|++cY+"
      "++++-+aA+++++-+*" "dDEEEiIII++#_|I-" "OsOOoOupPUUUyY-'" "-+_%PS/,o\".132# ";
  // clang-format on
  static_assert(kBelowSpace.size() == 0x20 && kUpperHalf.size() == 0x80);
  // The asserted sizes keep both lookups in range: 0x1F is the last index here, and 0xFF gives
  // 0x7F below.
  if (ch < 0x20) return kBelowSpace[ch];
  if (ch == 0x7F) return '^';  // the house glyph
  return kUpperHalf[ch - 0x80];
}

int CursorShapeNumber(int startLine, int endLine) {
  return endLine - startLine < 4 ? 4 : 2;
}

}  // namespace fm::posix
