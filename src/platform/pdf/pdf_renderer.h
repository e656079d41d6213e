// Turns the byte stream the closing sends to its 80-column dot-matrix printer
// into pages, and the pages into a PDF (A4 portrait) or into terminal text, so
// that a report can be kept, mailed or looked at when no such printer exists.
//
// The stream is read the way the printer reads it: code page 850 glyphs;
// carriage return back to column 1; line feed one line down in the same
// column; form feed to the top of a new page; backspace one column back; a
// glyph struck again over the same glyph prints bold. A line holds the
// printer's kPrinterLineWidth columns (a glyph past them is printed at column
// 1 of the next line, as the printer does); one wider than the 80 columns of
// the paper is drawn condensed in its own row, so it loses nothing and moves
// no other line: each page of the PDF is a page of the printer. ESC and the
// byte after it, the condensed-print switches 0x0F and 0x12 and every other
// control code print nothing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/printer.h"

namespace fm {

// Lines of one form: a line feed past the last goes on at the top of the next
// page. The reports use 62; a PDF page holds this many and clips any more.
inline constexpr int kPrinterLinesPerPage = 66;
// The paper's width in columns, and the columns across a PDF page at the
// printer's normal pitch.
inline constexpr int kPrinterColumns = 80;
// The columns a condensed line fits into the paper's width, as a printer's
// condensed mode does; a line of up to kPrinterLineWidth columns that is
// longer still is squeezed to its own length.
inline constexpr int kCondensedColumns = 132;
// Where Debian's fonts-dejavu-core puts DejaVu Sans Mono and its Bold.
inline constexpr const char* kPrinterFontDirectory = "/usr/share/fonts/truetype/dejavu";

struct PrintedCell {
  char32_t glyph = U' ';
  bool bold = false;

  bool operator==(const PrintedCell&) const = default;
};

// A page as printed: line 0 is the top line, cell 0 of a line is column 1.
// Lines and pages end after their last struck cell, so lengths vary; no line
// of a laid-out stream is longer than kPrinterLineWidth.
struct PrintedPage {
  std::vector<std::vector<PrintedCell>> lines;
};

// Lays out a printer byte stream. A form feed after the last struck glyph
// does not make an empty page: the empty stream gives no page at all.
std::vector<PrintedPage> LayOutPrinterStream(std::string_view bytes);

// Writes the pages as a PDF to `out`, one A4 page each (one blank page when
// there are none), in DejaVu Sans Mono and its Bold from `fontDirectory`.
// The output is byte-identical for identical pages. Throws
// std::runtime_error when a font is missing or the file cannot be written.
void RenderPdf(const std::vector<PrintedPage>& pages, const std::filesystem::path& out,
               const std::filesystem::path& fontDirectory = kPrinterFontDirectory);

// The PDF of a printer byte stream, in memory; throws as RenderPdf.
std::string RenderPdfBytes(std::string_view printerBytes);

// The pages as UTF-8 text: every line ends in "\n", trailing blanks are
// dropped, and each page after the first starts with a separator line of its
// own (PageSeparator). No text line is wider than kPrinterColumns: a printed
// line that is wider goes on in the text lines after it, still on its page.
// With `ansiBold`, bold runs are wrapped in ESC[1m ... ESC[0m for a terminal.
std::string RenderText(const std::vector<PrintedPage>& pages, bool ansiBold);

// The line RenderText puts before page `number` (counted from 1):
// "~~~ ... page N ... ~~~", kPrinterColumns wide, with no control code.
std::string PageSeparator(std::size_t number);

}  // namespace fm
