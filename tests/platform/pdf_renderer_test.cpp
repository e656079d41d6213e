/*
 * Checks the path from a printer byte stream to laid-out pages, and from pages to UTF-8 text or a
 * PDF. The layout tests feed bytes to LayOutPrinterStream and compare the cells, reduced by Glyphs
 * and BoldMask to plain strings, with tables of expected pages. The PDF tests write into a
 * temporary directory owned by the fixture and read the file back through pdfinfo, pdftotext and
 * pdffonts, so those commands must be installed. Tests that compare extracted text with RenderText
 * lean on the layout tests, which check the glyph table against iconv.
 */
#include "platform/pdf/pdf_renderer.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "fixtures/sample_report.h"

namespace fm {
namespace {

// Drops the bold flag, so a text mismatch and a bold mismatch fail separately. Character i of the
// result is column i + 1 of the line.
std::u32string Glyphs(const std::vector<PrintedCell>& cells) {
  std::u32string text;
  for (const auto& cell : cells) text += cell.glyph;
  return text;
}

// '#' for a bold cell, '.' for a plain one.
std::string BoldMask(const std::vector<PrintedCell>& cells) {
  // One mark per cell, blanks included, so the mask lines up with the string from Glyphs position
  // by position.
  std::string mask;
  for (const auto& cell : cells) mask += cell.bold ? '#' : '.';
  return mask;
}

using PageTexts = std::vector<std::vector<std::u32string>>;

// A page without lines stays in the result as an empty vector. That keeps a blank page between two
// form feeds apart from a page that was never made.
PageTexts Texts(const std::vector<PrintedPage>& pages) {
  PageTexts texts;
  for (const auto& page : pages) {
    auto& lines = texts.emplace_back();
    for (const auto& cells : page.lines) lines.push_back(Glyphs(cells));
  }
  return texts;
}

TEST(LayOutPrinterStream, PlacesGlyphsAsTheCarriageMoves) {
  struct Case {
    const char* name;
    // Some literals are split after a hex escape because the escape takes as many hex digits as
    // follow: "\x1bEA" would be read as one character, while "\x1b" "EA" is ESC, E, A.
    std::string_view bytes;
    // Pages, then lines within a page. A line feed without a carriage return shows as leading
    // blanks: "AB\nCD" leaves the head at column 3, so the second line is two blanks and CD.
    PageTexts pages;
  } cases[] = {
      {"CR LF ends lines", "AB\r\nCD\r\n", {{U"AB", U"CD"}}},
      {"blank lines stay", "A\r\n\r\nB\r\n", {{U"A", U"", U"B"}}},
      {"bare CR strikes over from column 1", "XXXXX\rAB\r\n", {{U"ABXXX"}}},
      {"a blank struck over leaves the glyph", "ABCDE\r  x\r\n", {{U"ABxDE"}}},
      {"bare LF keeps the column", "AB\nCD", {{U"AB", U"  CD"}}},
      {"FF starts a page at column 1", "AB\fCD", {{U"AB"}, {U"CD"}}},
      {"FF after the last line adds no page", "AB\r\n\f", {{U"AB"}}},
      {"FF FF leaves a blank page", "A\f\fB", {{U"A"}, {}, {U"B"}}},
      {"backspace strikes the previous column", "AB\bC", {{U"AC"}}},
      {"backspace stops at column 1", "\b\bA", {{U"A"}}},
      {"printer reset ESC @ prints nothing", "\x1b@AB\r\n", {{U"AB"}}},
      {"ESC takes the byte after it",
       "\x1b"
       "EA\x1b\rB",
       {{U"AB"}}},
      {"ESC as the last byte", "AB\x1b", {{U"AB"}}},
      {"0x0F and 0x12 print nothing",
       "\x0f"
       "A\x12"
       "B",
       {{U"AB"}}},
      {"other control codes and DEL print nothing",
       "A\tB\x07\x1a"
       "C\x7f",
       {{U"ABC"}}},
      {"accents", "a\x87\xc6o \x90 \x9b \xd5 \x82", {{U"ação É ø ı é"}}},
      {"box characters",
       "\xc9\xcd\xbb\xba\xb3\xc8\xcd\xbc\xb9\xcc\xce\xda\xc4\xbf\xc0\xd9",
       {{U"╔═╗║│╚═╝╣╠╬┌─┐└┘"}}},
      {"empty stream has no page", "", {}},
      {"feeds and commands alone make no page", "\x1b@\r\n\r\n\f\x0f", {}},
  };
  // The case's name goes into the message, and a failed EXPECT lets the remaining cases run.
  for (const auto& c : cases) {
    EXPECT_EQ(Texts(LayOutPrinterStream(c.bytes)), c.pages) << c.name;
  }
}

// Widens byte by byte without decoding UTF-8, so it suits ASCII lines only; an accented letter
// would come out as two wrong characters.
std::vector<std::u32string> Utf32(const std::vector<std::string>& lines) {
  std::vector<std::u32string> wide;
  for (const auto& line : lines) wide.emplace_back(line.begin(), line.end());
  return wide;
}

TEST(LayOutPrinterStream, ALineHoldsThePrintersWidthAndGoesOnPastIt) {
  // Two widths matter here: the paper's, and the longer one a line may reach before the printer
  // wraps. A line between the two stays one line in the layout.
  const std::string x80(kPrinterColumns, 'x');
  const std::string full(kPrinterLineWidth, 'x');
  const std::u32string paperWide(kPrinterColumns, U'x');
  const std::u32string lineWide(kPrinterLineWidth, U'x');
  // The full line fills the form's last line, the Z goes on the next form.
  PageTexts overTheFormEnd = {std::vector<std::u32string>(kPrinterLinesPerPage), {U"Z"}};
  overTheFormEnd[0].back() = lineWide;
  // A line wider than the paper on the form's last line leaves the next
  // form as it was.
  PageTexts wideLastLine = {std::vector<std::u32string>(kPrinterLinesPerPage), {U"B"}};
  wideLastLine[0].back() = std::u32string(100, U'x');
  // The text before the first CR is what the row prints on its first line; the expected second
  // line comes from the fixture's own list.
  const std::string row(test::kWideReportRow.substr(0, test::kWideReportRow.find('\r')));
  struct Case {
    const char* name;
    std::string bytes;
    PageTexts pages;
  } cases[] = {
      {"a report row of 83 columns",
       test::kWideReportRow,
       {{Utf32({row})[0], Utf32({test::kWideReportRowLines.back()})[0]}}},
      {"exactly 80 columns and CR LF make one line", x80 + "\r\nB\r\n", {{paperWide, U"B"}}},
      {"a full line and CR LF make one line", full + "\r\nB\r\n", {{lineWide, U"B"}}},
      {"past the full line it goes on at column 1",
       full + full + "AB",
       {{lineWide, lineWide, U"AB"}}},
      {"a backspace at the end strikes the last column",
       full + "\bY\r\n",
       {{std::u32string(kPrinterLineWidth - 1, U'x') + U"Y"}}},
      // The condensed switches change nothing on the page.
      {"condensed switches", "\x0f" + x80 + "CD\x12\r\n", {{paperWide + U"CD"}}},
      {"a wrap from the last line of a form goes on the next page",
       std::string(kPrinterLinesPerPage - 1, '\n') + full + "Z", overTheFormEnd},
      {"a wide last line of a form",
       std::string(kPrinterLinesPerPage - 1, '\n') + std::string(100, 'x') + "\r\nB", wideLastLine},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Texts(LayOutPrinterStream(c.bytes)), c.pages) << c.name;
  }
}

// Each line carries its number, so a test can tell from the text which line ended up where: 2
// gives "L1\r\nL2\r\n".
std::string NumberedLines(int count) {
  std::string bytes;
  for (int i = 1; i <= count; ++i) bytes += "L" + std::to_string(i) + "\r\n";
  return bytes;
}

TEST(LayOutPrinterStream, AFullFormContinuesOnTheNextPage) {
  // 70 lines: 66 fill the first form and L67 to L70 go on the second. The CR LF after L70 adds no
  // fifth line.
  auto pages = LayOutPrinterStream(NumberedLines(kPrinterLinesPerPage + 4));
  ASSERT_EQ(pages.size(), 2u);
  ASSERT_EQ(pages[0].lines.size(), static_cast<std::size_t>(kPrinterLinesPerPage));
  EXPECT_EQ(Glyphs(pages[0].lines.back()), U"L66");
  ASSERT_EQ(pages[1].lines.size(), 4u);
  EXPECT_EQ(Glyphs(pages[1].lines[0]), U"L67");
}

TEST(LayOutPrinterStream, ReportPagesOf62LinesStayWhole) {
  // 62 lines do not fill a form, so the break comes from the form feed. Were it ignored, L1 to L4
  // of the second copy would run on into the first page. The closing form feed must add no third
  // page.
  std::string page = NumberedLines(62) + "\f";
  auto pages = LayOutPrinterStream(page + page);
  ASSERT_EQ(pages.size(), 2u);
  for (const auto& p : pages) {
    ASSERT_EQ(p.lines.size(), 62u);
    EXPECT_EQ(Glyphs(p.lines.front()), U"L1");
    EXPECT_EQ(Glyphs(p.lines.back()), U"L62");
  }
}

TEST(LayOutPrinterStream, AGlyphStruckTwiceIsBold) {
  const std::string label = "       ENTRADAS        ";
  // The case below goes back by 23 backspaces, which must be exactly the label's width; otherwise
  // the second strike would land beside the first and the mask would be wrong.
  ASSERT_EQ(label.size(), 23u);
  struct Case {
    const char* name;
    std::string bytes;
    std::u32string text;
    // Blanks count too: the label's 15 blanks are struck twice like its letters, so all 23 cells
    // are '#'. The five cells before it and the four after it are struck once and stay '.'.
    std::string bold;
  } cases[] = {
      {"label, 23 backspaces, label", "  |  " + label + std::string(23, '\b') + label + "  12",
       U"  |         ENTRADAS          12", "....." + std::string(23, '#') + "...."},
      {"bare CR and the same text again", "TOTAL  9\rTOTAL", U"TOTAL  9", "#####..."},
      {"a third strike stays bold", "AB\b\bAB\b\bAB", U"AB", "##"},
      {"another glyph over a bold one is plain", "AB\b\bAB\bX", U"AX", "#."},
      {"a blank on fresh paper is plain", "A B", U"A B", "..."},
      {"a blank over a glyph keeps it as it was", "AB\r  ", U"AB", ".."},
  };
  // The size checks are ASSERTs because the lines after them index the first page and line; a
  // failure there ends the whole test, not just the case.
  for (const auto& c : cases) {
    auto pages = LayOutPrinterStream(c.bytes);
    ASSERT_EQ(pages.size(), 1u) << c.name;
    ASSERT_EQ(pages[0].lines.size(), 1u) << c.name;
    EXPECT_EQ(Glyphs(pages[0].lines[0]), c.text) << c.name;
    EXPECT_EQ(BoldMask(pages[0].lines[0]), c.bold) << c.name;
  }
}

// The printer's code page is the system's code page 850 everywhere a byte is
// a glyph; glibc's converter is an independent reading of it.
TEST(LayOutPrinterStream, GlyphsAreCodePage850) {
  // The byte order is named so that iconv writes no byte-order mark: the four bytes of the one
  // character then exactly fill a char32_t, which a little-endian host reads directly.
  iconv_t cd = iconv_open("UTF-32LE", "CP850");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // The counter is an int so that it can pass 0xFF and end the loop. Codes below 0x20 are
  // commands, and DEL is skipped since it prints nothing and would give no page to look at.
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    if (byte == 0x7F) continue;
    char in = static_cast<char>(byte);
    char32_t expected = 0;
    // iconv moves both pointers and counts down both sizes, so they are set up afresh for each
    // byte.
    char* inPtr = &in;
    char* outPtr = reinterpret_cast<char*>(&expected);
    std::size_t inLeft = 1, outLeft = sizeof expected;
    ASSERT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1));
    auto pages = LayOutPrinterStream(std::string(1, in));
    ASSERT_EQ(pages.size(), 1u) << byte;
    ASSERT_EQ(pages[0].lines.size(), 1u) << byte;
    EXPECT_EQ(Glyphs(pages[0].lines[0]), std::u32string(1, expected)) << "byte " << byte;
  }
  iconv_close(cd);
}

TEST(RenderText, GivesLinesAndPagesAsUtf8) {
  // The first form feed ends page 1 and D starts page 2. The next two feeds leave page 3 blank and
  // put E on page 4, so separators 3 and 4 follow each other directly. The blanks after AB are
  // dropped, but the blank line stays.
  auto pages = LayOutPrinterStream("AB  \r\n\r\n\xc9\xcd\xbb a\x87\xc6o\fD\r\n\f\fE");
  EXPECT_EQ(RenderText(pages, false), "AB\n\n╔═╗ ação\n" + PageSeparator(2) + "\nD\n" +
                                          PageSeparator(3) + "\n" + PageSeparator(4) + "\nE\n");
}

TEST(RenderText, APageBreakIsASeparatorLineNoWiderThanThePage) {
  // Numbers of one, two and three digits: the filler has to shrink as the number grows for the
  // width to hold.
  for (std::size_t page : {2u, 10u, 100u}) {
    const std::string line = PageSeparator(page);
    EXPECT_EQ(line.size(), static_cast<std::size_t>(kPrinterColumns)) << line;
    EXPECT_NE(line.find(" page " + std::to_string(page) + " "), std::string::npos) << line;
    // A CR, LF or form feed would break the separator into more than one line, and an ESC would
    // start a command instead of showing as text.
    EXPECT_EQ(line.find_first_of("\f\r\n\x1b"), std::string::npos) << line;
  }
  // A page of the reports begins with a line of hyphens: the separator is
  // not one.
  EXPECT_EQ(PageSeparator(2).find('-'), std::string::npos);
}

// A line wider than the paper goes on in the next text line, and the page
// it was printed on stays the page it is shown on.
TEST(RenderText, AWideLineGoesOnBelowItselfOnItsOwnPage) {
  // The two backspaces strike columns 99 and 100 again, beyond the paper's edge: they must still
  // find their cells in the same line, and the text stays 80 and 20 characters with nothing
  // doubled.
  const std::string bytes =
      std::string(kPrinterLinesPerPage - 1, '\n') + std::string(100, 'x') + "\b\bxx\r\nB\r\n";
  const std::string lines(kPrinterLinesPerPage - 1, '\n');
  EXPECT_EQ(RenderText(LayOutPrinterStream(bytes), false), lines + std::string(80, 'x') + "\n" +
                                                               std::string(20, 'x') + "\n" +
                                                               PageSeparator(2) + "\nB\n");
  // Bold is closed at the end of each text line and opened again.
  EXPECT_EQ(RenderText(LayOutPrinterStream(std::string(79, ' ') + "AB\b\bAB"), true),
            std::string(79, ' ') + "\x1b[1mA\x1b[0m\n\x1b[1mB\x1b[0m\n");
}

TEST(RenderText, MarksBoldRunsOnlyWhenAsked) {
  // On the second line the two plain blanks after XY are cut, so the code that ends bold comes
  // right after the Y and before the line's end.
  auto pages = LayOutPrinterStream(" AB\b\bAB C\r\nXY\b\bXY  \r\n");
  EXPECT_EQ(RenderText(pages, false), " AB C\nXY\n");
  EXPECT_EQ(RenderText(pages, true), " \x1b[1mAB\x1b[0m C\n\x1b[1mXY\x1b[0m\n");
}

// Output of a command, failing the test when it does not exit with 0.
std::string CommandOutput(const std::string& command) {
  // Failures are recorded with ADD_FAILURE and EXPECT because gtest's ASSERT macros return without
  // a value and cannot be used in a function that returns a string. The caller goes on with
  // whatever output there was.
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // The output has been read to its end by now, so the command is not cut off while still writing.
  // The result is a wait status, zero only for a normal exit with code 0.
  int status = pclose(pipe);
  EXPECT_EQ(status, 0) << command;
  return out;
}

// A separator at the very end adds no empty part, while empty parts in between are kept: "a\fb\f"
// gives two parts. pdftotext ends each page with a form feed, so the parts match the pages.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
  return parts;
}

// Gives -1 when pdfinfo prints no page count, which no test expects, so the comparison in the
// caller fails.
int PageCount(const std::filesystem::path& pdf) {
  std::smatch match;
  std::string info = CommandOutput("pdfinfo '" + pdf.string() + "'");
  if (!std::regex_search(info, match, std::regex(R"(Pages:\s+(\d+))"))) return -1;
  return std::stoi(match[1]);
}

// A file that cannot be opened reads as an empty string. Binary mode keeps the bytes as they are,
// which the comparison of whole PDFs needs.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class RenderPdfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in this very buffer, so the string must be writable and holds the
    // real directory name only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "fmpdf.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Calls with the default name write to the same path, so a test has to read one result before it
  // renders the next.
  std::filesystem::path Render(std::string_view printerBytes, const char* name = "report.pdf") {
    auto file = dir_ / name;
    RenderPdf(LayOutPrinterStream(printerBytes), file);
    return file;
  }

  std::filesystem::path dir_;
};

// Two pages as the reports print them: reset, ruled header, bold label,
// accents and box characters, footer, form feed.
const std::string kTwoPages =
    "\x1b@" + std::string(80, '-') + "\r\n  FARMACIA S\x8eO JO\x8eO" + std::string(20, ' ') +
    "RELACAO\r\n  |  " + "       ENTRADAS        " + std::string(23, '\b') +
    "       ENTRADAS        " +
    "  |  fim\r\n\xda\xc4\xc4\xbf a\x87\xc6o\r\n\xc0\xc4\xc4\xd9\r\n\f" +
    "Segunda p\xa0gina\r\n\r\n" + std::string(35, ' ') + "tecnovale\r\n\f";

TEST_F(RenderPdfTest, EveryLineReadsBackInOrderOnItsPage) {
  auto pdf = Render(kTwoPages);
  EXPECT_EQ(PageCount(pdf), 2);
  auto pages = Split(CommandOutput("pdftotext -layout '" + pdf.string() + "' -"), '\f');
  ASSERT_GE(pages.size(), 2u);
  const std::vector<std::vector<std::string>> expected = {
      {std::string(80, '-'), "FARMACIA SÄO JOÄO", "RELACAO", "ENTRADAS", "fim", "┌──┐ ação",
       "└──┘"},
      {"Segunda página", "tecnovale"},
  };
  for (std::size_t p = 0; p < expected.size(); ++p) {
    // The search resumes after the last text found, so a text that stands earlier on the page does
    // not count. A missing text leaves the position alone, and the ones after it are still looked
    // for.
    std::size_t at = 0;
    for (const auto& text : expected[p]) {
      std::size_t found = pages[p].find(text, at);
      EXPECT_NE(found, std::string::npos) << "page " << p + 1 << ": " << text << "\n" << pages[p];
      if (found != std::string::npos) at = found + text.size();
    }
  }
}

TEST_F(RenderPdfTest, BoldFaceIsUsedExactlyWhenCellsAreBold) {
  struct Case {
    const char* name;
    std::string bytes;
    bool bold;
  } cases[] = {
      {"report with a bold label", kTwoPages, true},
      {"overstruck with different glyphs", "AB\b\bXY\r\n", false},
      {"plain text", "plain text only\r\n", false},
  };
  for (const auto& c : cases) {
    std::string fonts = CommandOutput("pdffonts '" + Render(c.bytes).string() + "'");
    // The blank after the name keeps the bold face from passing for the plain one:
    // "DejaVuSansMono-Bold" has a hyphen there.
    EXPECT_TRUE(std::regex_search(fonts, std::regex(R"(DejaVuSansMono\s)"))) << c.name << fonts;
    EXPECT_EQ(fonts.find("DejaVuSansMono-Bold") != std::string::npos, c.bold) << c.name << fonts;
  }
}

// Without the blanks (space, no-break space) that text extraction may add or
// drop at the ends of a line.
std::string TrimBlanks(std::string text) {
  // Repeats until a pass removes nothing, because the two kinds of blank can alternate: a space, a
  // no-break space and another space at one end take more than one pass.
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    // The no-break space is two bytes in UTF-8, so blanks are compared and erased as whole
    // strings, not byte by byte.
    for (std::string_view blank : {" ", "\u00A0"}) {
      if (text.starts_with(blank)) text.erase(0, blank.size()), trimmed = true;
      if (text.ends_with(blank)) text.erase(text.size() - blank.size()), trimmed = true;
    }
  }
  return text;
}

// Each code page 850 glyph comes out of the PDF as the same character: the
// fonts have it and the PDF maps it back to text.
TEST_F(RenderPdfTest, EveryCodePage850GlyphReadsBack) {
  std::string bytes;
  for (int first = 0x20; first < 0x100; first += 0x40) {
    for (int byte = first; byte < first + 0x40; ++byte) {
      if (byte != 0x7F) bytes += static_cast<char>(byte);
    }
    bytes += "\r\n";
  }
  // The text rendering of the same layout is the reference, so this compares the PDF's fonts and
  // text mapping with it and does not repeat the glyph table.
  auto expected = Split(RenderText(LayOutPrinterStream(bytes), false), '\n');
  auto lines = Split(CommandOutput("pdftotext -layout '" + Render(bytes).string() + "' -"), '\n');
  // Lines beyond the expected ones are tolerated; fewer would make the index in the loop run past
  // the end.
  ASSERT_GE(lines.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(TrimBlanks(lines[i]), TrimBlanks(expected[i])) << "line " << i + 1;
  }
}

// The box is in points with y growing downwards from the top of the page, so a lower line has the
// larger yMin. Pages count from 1.
struct Word {
  double xMin, yMin, xMax, yMax;
  std::string text;
  int page;
};

// The two size references receive the size of the last page found and keep their old values when
// there is none.
std::vector<Word> Words(const std::filesystem::path& pdf, double& pageWidth, double& pageHeight) {
  std::string html = CommandOutput("pdftotext -bbox '" + pdf.string() + "' -");
  std::regex item(
      R"RE(<page width="([\d.]+)" height="([\d.]+)">|<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)RE");
  std::vector<Word> words;
  int page = 0;
  // Matches come in document order and are either a page tag or a word, so a word belongs to the
  // page tag last seen. Group 1 takes part only in a page tag and tells the two apart.
  for (std::sregex_iterator it(html.begin(), html.end(), item), end; it != end; ++it) {
    const auto& m = *it;
    if (m[1].matched) {
      ++page;
      pageWidth = std::stod(m[1]);
      pageHeight = std::stod(m[2]);
    } else {
      words.push_back(
          {std::stod(m[3]), std::stod(m[4]), std::stod(m[5]), std::stod(m[6]), m[7], page});
    }
  }
  return words;
}

// 80 columns across and 66 lines down fit on one A4 page, each glyph on its
// column of an even grid.
TEST_F(RenderPdfTest, PageHoldsTheWholeFormOnAnEvenGrid) {
  // A stands in column 1, B in column 11 and C in column 80, since 1 + 9 + 1 + 68 + 1 = 80. A to B
  // is thus ten cells, and A to C 79.
  std::string first = "A" + std::string(9, ' ') + "B" + std::string(68, ' ') + "C";
  auto pdf = Render(first + "\r\nE\r\n" + std::string(kPrinterLinesPerPage - 3, '\n') + "D\r\n");
  EXPECT_EQ(PageCount(pdf), 1);
  double width = 0, height = 0;
  auto words = Words(pdf, width, height);
  std::map<std::string, Word> byText;
  // The five texts differ, so none replaces another here; a glyph split off or joined to its
  // neighbour would change the number of entries.
  for (const auto& word : words) byText[word.text] = word;
  ASSERT_EQ(byText.size(), 5u);
  for (const char* text : {"A", "B", "C", "D", "E"}) {
    ASSERT_TRUE(byText.count(text)) << text;
    EXPECT_EQ(byText[text].page, 1) << text;
  }
  const Word &a = byText["A"], &b = byText["B"], &c = byText["C"], &d = byText["D"],
             &e = byText["E"];
  // A4 in points: 210 mm * 72 / 25.4 = 595.276 and 297 mm * 72 / 25.4 = 841.89.
  EXPECT_NEAR(width, 595.276, 0.01);
  EXPECT_NEAR(height, 841.89, 0.01);
  // The pitch is taken from ten columns and then has to predict the 79 columns to C, so a drift
  // along the line would show.
  double cell = (b.xMin - a.xMin) / 10;
  EXPECT_GT(cell, 0);
  EXPECT_NEAR(c.xMin - a.xMin, 79 * cell, cell / 4);  // a column astray is a whole cell
  EXPECT_GT(a.xMin, 0);
  EXPECT_LT(c.xMax, width);
  EXPECT_NEAR(e.xMin, a.xMin, 0.01);
  EXPECT_GT(e.yMin, a.yMax);
  EXPECT_NEAR(d.xMin, a.xMin, 0.01);
  EXPECT_GT(d.yMin, e.yMax);
  EXPECT_LT(d.yMax, height);
}

// The characters of a text without its blanks, in order.
std::string Printed(const std::string& text) {
  std::string printed;
  for (char ch : text)
    if (ch != ' ' && ch != '\n' && ch != '\r' && ch != '\f') printed += ch;
  return printed;
}

// A line wider than the paper is drawn condensed in its own row: nothing
// of it is lost, it ends within the paper, and no line moves, so each PDF
// page is one page of the printer.
TEST_F(RenderPdfTest, AWideLineIsCondensedInItsRowAndThePagesStayThePrinters) {
  const std::string row(test::kWideReportRow.substr(0, test::kWideReportRow.find('\r')));
  std::string full = "W";
  // The digits give each character's index modulo 10, "W123456789012...", so a lost or misplaced
  // character breaks the sequence. Without blanks the line comes back as a single word with one
  // box.
  while (full.size() < static_cast<std::size_t>(kPrinterLineWidth))
    full += static_cast<char>('0' + full.size() % 10);
  // Exactly as wide as the paper and also a single word, so its box gives the right edge that the
  // condensed line may not pass.
  const std::string paper = "R" + std::string(kPrinterColumns - 1, 'r');
  // The first form ends with the report row, and its line feed goes on at
  // the top of the second; that one ends with a form feed.
  std::string bytes;
  // 65 numbered lines leave the last line of the form to the wide report row.
  for (int i = 1; i < kPrinterLinesPerPage; ++i) bytes += "L" + std::to_string(i) + "\r\n";
  bytes += row + "\r\nL67\r\n" + full + "\r\n" + paper + "\r\n\fEND\r\n";
  auto pdf = Render(bytes);
  EXPECT_EQ(PageCount(pdf), 3);

  auto pages = Split(CommandOutput("pdftotext -layout '" + pdf.string() + "' -"), '\f');
  ASSERT_GE(pages.size(), 3u);
  // Lines holding only blanks are dropped, so the counts below are of lines with print: a wide
  // line that wrapped would add one, a lost line would take one away.
  auto printedLines = [](const std::string& page) {
    std::vector<std::string> lines;
    for (const auto& line : Split(page, '\n'))
      if (!Printed(line).empty()) lines.push_back(Printed(line));
    return lines;
  };
  const auto first = printedLines(pages[0]), second = printedLines(pages[1]),
             third = printedLines(pages[2]);
  ASSERT_EQ(first.size(), static_cast<std::size_t>(kPrinterLinesPerPage)) << pages[0];
  EXPECT_EQ(first.back(), Printed(row)) << pages[0];
  // L67, the full line and the paper-wide line. The latter two staying one line each is what keeps
  // the count at three.
  ASSERT_EQ(second.size(), 3u) << pages[1];
  EXPECT_EQ(second[0], "L67");
  EXPECT_EQ(second[1], full);
  EXPECT_EQ(third, std::vector<std::string>{"END"});

  double width = 0, height = 0;
  std::map<std::string, Word> byText;
  for (const auto& word : Words(pdf, width, height)) byText[word.text] = word;
  // The entries must be known to exist before they are read: operator[] on a missing text would
  // quietly insert a Word of zeros and the comparisons would run on that.
  ASSERT_TRUE(byText.count(full) && byText.count(paper) && byText.count("L67"));
  const Word &wide = byText[full], &normal = byText[paper], &left = byText["L67"];
  EXPECT_EQ(wide.page, 2);
  EXPECT_NEAR(wide.xMin, left.xMin, 0.5);
  // 136 columns in the width of 80, and at the condensed pitch past 132.
  EXPECT_LE(wide.xMax, normal.xMax + 0.5);
  // The line is squeezed only as far as it needs: it still covers at least 95% of the width of a
  // normal full line.
  EXPECT_GT(wide.xMax - wide.xMin, 0.95 * (normal.xMax - normal.xMin));
  EXPECT_LT(wide.yMin, normal.yMin);
}

TEST_F(RenderPdfTest, SameReportGivesTheSameBytes) {
  std::string first = RenderPdfBytes(kTwoPages);
  EXPECT_EQ(first.substr(0, 5), "%PDF-");
  // A PDF carries its creation time to the second: render again in the next
  // second, as a later run would.
  auto start = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  while (std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) == start) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(RenderPdfBytes(kTwoPages), first);
  // The file and the bytes built in memory must agree. The last check makes sure that equal output
  // is not merely the same output for any report.
  EXPECT_EQ(ReadFile(Render(kTwoPages)), first);
  EXPECT_NE(RenderPdfBytes("another report\r\n"), first);
}

TEST_F(RenderPdfTest, AnEmptyReportIsOneBlankPage) {
  // A reset and a form feed print nothing, so the layout has no page to draw, yet the PDF must
  // still have one.
  auto pdf = Render("\x1b@\f");
  EXPECT_EQ(PageCount(pdf), 1);
  EXPECT_EQ(CommandOutput("pdftotext '" + pdf.string() + "' -").find_first_not_of("\f\n "),
            std::string::npos);
}

TEST_F(RenderPdfTest, MissingFontFailsWithoutLeavingAFile) {
  // The third argument of RenderPdf is the directory the fonts are read from; this one is never
  // created. Afterwards not even a partial file may remain at the output path.
  auto out = dir_ / "report.pdf";
  EXPECT_THROW(RenderPdf(LayOutPrinterStream("text"), out, dir_ / "no-fonts"), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(RenderPdfTest, UnwritableOutputFails) {
  // The parent directory does not exist, which stops the write for root as well; a directory
  // without write permission would not.
  EXPECT_THROW(RenderPdf(LayOutPrinterStream("text"), dir_ / "missing" / "report.pdf"),
               std::runtime_error);
}

}  // namespace
}  // namespace fm
