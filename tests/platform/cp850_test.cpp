/*
 * Checks the CP850 table and the conversions to and from UTF-8 built around it. The C library's
 * iconv serves as an independent reference for the printable bytes, and literal cases cover the
 * control codes, where the PC glyphs differ from it. The remaining tests convert text in one or
 * both directions.
 */
#include "platform/cp850.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace fm {
namespace {

// What glibc says CP850 byte `b` is, as one code point; 0 when it cannot say.
char32_t IconvGlyph(unsigned char b) {
  iconv_t cd = iconv_open("UTF-32LE", "CP850");
  // iconv_open reports failure as -1 cast to the handle type, not as null.
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char in[1] = {static_cast<char>(b)};
  unsigned char out[8] = {};
  char* inp = in;
  char* outp = reinterpret_cast<char*>(out);
  size_t inLeft = 1, outLeft = sizeof out;
  size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  // UTF-32LE output has no byte order mark, so one character is exactly four bytes.
  if (r == static_cast<size_t>(-1) || sizeof out - outLeft != 4) return 0;
  return char32_t(out[0]) | char32_t(out[1]) << 8 | char32_t(out[2]) << 16 | char32_t(out[3]) << 24;
}

TEST(Cp850, TableAgreesWithIconvOutsideTheControlCodes) {
  // The counter is an int because an unsigned char would wrap at 0xFF and never end the loop.
  for (int b = 0x20; b <= 0xFF; ++b) {
    // iconv gives the DEL control code here, while the table holds the glyph checked in the next
    // test.
    if (b == 0x7F) continue;
    EXPECT_EQ(kCp850ToUnicode[b], IconvGlyph(static_cast<unsigned char>(b)))
        << "byte 0x" << std::hex << b;
  }
}

TEST(Cp850, ControlCodesShowThePcGlyphs) {
  struct {
    unsigned char byte;
    char32_t glyph;
  } cases[] = {
      {0x00, U' '}, {0x01, U'☺'}, {0x10, U'►'}, {0x11, U'◄'},
      {0x12, U'↕'}, {0x18, U'↑'}, {0x1F, U'▼'}, {0x7F, U'⌂'},
  };
  for (auto c : cases) EXPECT_EQ(kCp850ToUnicode[c.byte], c.glyph) << "byte " << int(c.byte);
}

TEST(Cp850, BoxCharactersRoundTrip) {
  std::string bytes;
  for (int b = 185; b <= 188; ++b) bytes.push_back(static_cast<char>(b));
  for (int b = 200; b <= 206; ++b) bytes.push_back(static_cast<char>(b));
  std::string utf8 = Utf8FromCp850(bytes);
  EXPECT_EQ(utf8, "╣║╗╝╚╔╩╦╠═╬");
  EXPECT_EQ(Cp850FromUtf8(utf8), bytes);
  EXPECT_EQ(Cp850FromUtf8("═"), "\xCD");
}

// Each unconvertible character or malformed sequence costs one '?', not one per byte: the
// truncated E2 82 gives a single '?', and the '(' after a lone C3 survives.
TEST(Cp850, ConvertsSourceLiterals) {
  struct {
    const char* utf8;
    std::string cp850;
  } cases[] = {
      {"ção", "\x87\xC6o"},
      {"Atenção!\r\n", "Aten\x87\xC6o!\r\n"},  // line ends stay control codes
      {"↕►", "\x12\x10"},                      // glyphs only a control code shows
      {"¶§", "\xF4\xF5"},                      // shown by both: the upper byte
      {"€ 中", "? ?"},                         // no CP850 code
      {"a\xC3(b\xE2\x82", "a?(b?"},            // malformed UTF-8
      {"\xC0\xAFx", "?x"},                     // overlong form of '/'
  };
  for (const auto& c : cases) EXPECT_EQ(Cp850FromUtf8(c.utf8), c.cp850) << c.utf8;
}

// This holds only while no two upper bytes share a code point and the reverse lookup prefers an
// upper byte to a control code.
TEST(Cp850, EveryUpperByteRoundTrips) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Cp850FromUtf8(Utf8FromCp850(one)), one) << "byte " << b;
  }
}

}  // namespace
}  // namespace fm
