/*
 * Pins how DOS colours, CP850 characters and a cursor's two numbers turn into what a terminal can
 * show. Each test feeds literal inputs to a function and shares no state with the others. PrintTo
 * must stay outside the unnamed namespace, because gtest finds it by argument-dependent lookup.
 */
#include "platform/posix/cell_look.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace fm::posix {

// For readable failures of the colour cases.
void PrintTo(const CursesColours& c, std::ostream* os) {
  *os << "{fg " << c.foreground << " bg " << c.background << (c.bold ? " bold" : "")
      << (c.blink ? " blink" : "") << "}";
}

namespace {

// DOS keeps blue in bit 0 and red in bit 2, curses the reverse, so the two bits swap and the
// bright bit stays: 3 (011) becomes 6 (110), 9 becomes 12.
TEST(CursesColours, DosOrderIsBgr) {
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int dos = 0; dos < 16; ++dos) EXPECT_EQ(CursesColour(dos), expected[dos]) << dos;
}

// Foreground 28 is 16 for blink plus 12, light red, which maps to 9; with 8 colours that becomes 1
// plus bold.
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
  EXPECT_EQ(TerminalGlyph(0x10, true), U'>');
  EXPECT_EQ(TerminalGlyph(0xC9, true), U'╔');
  EXPECT_EQ(TerminalGlyph(0x87, true), U'ç');
}

// Single and double lines share a letter (0xDA and 0xC9 both give 'l'), and 0 means the character
// has none.
TEST(LineDrawingLetter, BoxesBecomeTheTerminalsLineDrawing) {
  struct {
    std::uint8_t ch;
    char letter;
  } cases[] = {
      {0xC9, 'l'}, {0xBB, 'k'}, {0xC8, 'm'}, {0xBC, 'j'}, {0xCD, 'q'}, {0xBA, 'x'},
      {0xCC, 't'}, {0xB9, 'u'}, {0xDA, 'l'}, {0xC4, 'q'}, {0xB3, 'x'}, {0xC5, 'n'},
      {0xB1, 'a'}, {0xDB, '0'}, {0x10, '+'}, {'A', 0},    {0x87, 0},   {0x12, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(LineDrawingLetter(c.ch), c.letter) << int(c.ch);
}

TEST(AsciiGlyph, TheNearestPlainCharacter) {
  const std::string cp850 = "\x80\x87\xC6\xC7\x90\xA2\xC9\xCD\xBA\xB2\x12 a~";
  std::string ascii;
  for (char ch : cp850) ascii += AsciiGlyph(static_cast<std::uint8_t>(ch));
  EXPECT_EQ(ascii, "CcaAEo+-|#| a~");
}

// Both cases end at 7, so here the first number decides.
TEST(CursorShapeNumber, UnderlineOrBlock) {
  EXPECT_EQ(CursorShapeNumber(6, 7), 4);
  EXPECT_EQ(CursorShapeNumber(0, 7), 2);
}

}  // namespace
}  // namespace fm::posix
