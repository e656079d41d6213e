// Turns the byte stream the closing sends to its 80-column dot-matrix printer
// into pages, and the pages into a PDF (A4 portrait) or into terminal text, so
// that a report can be kept, mailed or looked at when no such printer exists.
//
// The stream is read the way the printer reads it: code page 850 glyphs;
// carriage return back to column 1; line feed one line down in the same
// column; form feed to the top of a new page; backspace one column back; a
// glyph struck again over the same glyph prints bold. ESC and the byte after
// it, the condensed-print switches 0x0F and 0x12 and every other control code
// print nothing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fm {

// Lines of one form: a line feed past the last goes on at the top of the next
// page. The reports use 62; a PDF page holds this many and clips any more.
inline constexpr int kPrinterLinesPerPage = 66;
// The carriage's width in columns; glyphs past it are lost, as on paper.
inline constexpr int kPrinterColumns = 136;
// Columns shown across a PDF page; cells past it are clipped.
inline constexpr int kPdfColumns = 80;
// Where Debian's fonts-dejavu-core puts DejaVu Sans Mono and its Bold.
inline constexpr const char* kPrinterFontDirectory = "/usr/share/fonts/truetype/dejavu";

struct PrintedCell {
  char32_t glyph = U' ';
  bool bold = false;

  bool operator==(const PrintedCell&) const = default;
};

// A page as printed: line 0 is the top line, cell 0 of a line is column 1.
// Lines and pages end after their last struck cell, so lengths vary.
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

// The pages as UTF-8 text: every line ends in "\n", a form feed separates
// pages, trailing blanks are dropped. With `ansiBold`, bold runs are wrapped
// in ESC[1m ... ESC[0m for a terminal. All columns are kept, even past 80.
std::string RenderText(const std::vector<PrintedPage>& pages, bool ansiBold);

}  // namespace fm
