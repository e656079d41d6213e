// How a cell of the screen model looks on a terminal: the colours curses
// draws it in and the character it shows, for the terminal's colours and
// character set.
#pragma once

#include <cstdint>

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

// The character a UTF-8 terminal shows for CP850 byte `ch`; `asciiFallback`
// swaps the PC glyphs that console fonts lack for plain ASCII.
char32_t TerminalGlyph(std::uint8_t ch, bool asciiFallback);

// For terminals whose character set is not UTF-8: the letter by which
// curses' line-drawing map (ACS) knows a box-drawing, shade or arrow glyph
// of CP850 byte `ch` (double lines become single ones), 0 for other glyphs.
// Where the terminal has no line drawing, curses itself draws + - | instead.
char LineDrawingLetter(std::uint8_t ch);
// The nearest ASCII character to the glyph of CP850 byte `ch`: the letter
// without its accent, + - | for lines, # for shades.
char AsciiGlyph(std::uint8_t ch);

// Terminfo's cursor shape number (Ss) for a DOS cursor of scan lines
// [start, end]: 4 for an underline, 2 for a block.
int CursorShapeNumber(int startLine, int endLine);

}  // namespace fm::posix
