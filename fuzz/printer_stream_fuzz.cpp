// The printer-stream renderer as fmprint uses it: any bytes laid out into
// pages, shown as text, and (for one input in 64 of at most eight pages,
// since cairo takes a few milliseconds a page) drawn as PDF. Promises:
//  - every page keeps to the form: at most 66 lines of at most the
//    printer's 136 cells, each a glyph the printer can strike;
//  - the pages are what the paper shows: striking their glyphs again (bold
//    ones twice) lays out the same pages;
//  - the text shows every glyph of the pages in their order, a separator
//    before each page after the first, and no line wider than the paper;
//  - the PDF is a whole document with one page for each page (one blank
//    page when there is none).
// Cairo keeps fonts and glyphs of a document for the documents after it, so
// a run that draws a PDF allocates more than it frees, and libFuzzer's leak
// check would scan the whole heap after it: printer_stream_fuzz.options
// turns that check off for this target.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp850.h"
#include "platform/pdf/pdf_renderer.h"
#include "promises.h"

namespace {

using fm::fuzz::Promise;

bool SamePages(const std::vector<fm::PrintedPage>& a, const std::vector<fm::PrintedPage>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t p = 0; p < a.size(); ++p)
    if (a[p].lines != b[p].lines) return false;
  return true;
}

// A stream that strikes every cell of the pages once, and a bold one twice.
std::string StreamOf(const std::vector<fm::PrintedPage>& pages) {
  std::string out;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    if (p > 0) out += '\f';
    for (std::size_t l = 0; l < pages[p].lines.size(); ++l) {
      if (l > 0) out += "\r\n";
      for (const fm::PrintedCell& cell : pages[p].lines[l]) {
        const auto byte = fm::Cp850FromUnicode(cell.glyph);
        Promise(byte.has_value() && *byte >= 0x20 && *byte != 0x7F,
                "a page holds a glyph the printer cannot strike");
        out += static_cast<char>(*byte);
        if (cell.bold) out += std::string{'\b', static_cast<char>(*byte)};
      }
    }
  }
  return out;
}

// The code points of UTF-8 text, ANSI sequences left out.
std::u32string CodePoints(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == 0x1b) {
      while (i < text.size() && text[i] != 'm') ++i;
      continue;
    }
    if ((b & 0xC0) == 0x80) {
      out.back() = out.back() << 6 | (b & 0x3F);
      continue;
    }
    out += b >= 0xF0 ? b & 0x07 : b >= 0xE0 ? b & 0x0F : b >= 0xC0 ? b & 0x1F : b;
  }
  return out;
}

std::u32string Inked(std::u32string text) {
  std::erase_if(text, [](char32_t c) { return c == U' ' || c == U'\n'; });
  return text;
}

// No text line is wider than the paper, and the text shows every glyph of
// the pages in their order, each page after the first behind its separator.
void CheckText(const std::vector<fm::PrintedPage>& pages, bool bold) {
  const std::string text = fm::RenderText(pages, bold);
  Promise(text.empty() || text.back() == '\n', "the text does not end its last line");
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    Promise(CodePoints(std::string_view(text).substr(at, end - at)).size() <=
                static_cast<std::size_t>(fm::kPrinterColumns),
            "a line of the text is wider than the paper");
    at = end + 1;
  }
  std::u32string glyphs;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    if (p > 0) glyphs += CodePoints(fm::PageSeparator(p + 1));
    for (const auto& line : pages[p].lines)
      for (const fm::PrintedCell& cell : line) glyphs += cell.glyph;
  }
  Promise(Inked(CodePoints(text)) == Inked(glyphs),
          "the text does not show the pages' glyphs in their order");
}

void CheckPdf(std::string_view bytes, std::size_t pages) {
  const std::string pdf = fm::RenderPdfBytes(bytes);
  Promise(pdf.rfind("%PDF-", 0) == 0 && pdf.find("%%EOF", pdf.size() - 8) != std::string::npos,
          "the PDF is not a whole document");
  const std::string count = "/Count " + std::to_string(pages == 0 ? 1 : pages) + "\n";
  Promise(pdf.find(count) != std::string::npos, "the PDF has another number of pages");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<fm::PrintedPage> pages = fm::LayOutPrinterStream(bytes);
  for (const fm::PrintedPage& page : pages) {
    Promise(page.lines.size() <= static_cast<std::size_t>(fm::kPrinterLinesPerPage),
            "a page holds more lines than the form");
    for (const auto& line : page.lines)
      Promise(line.size() <= static_cast<std::size_t>(fm::kPrinterLineWidth),
              "a line is wider than the printer's");
  }
  Promise(SamePages(fm::LayOutPrinterStream(StreamOf(pages)), pages),
          "striking the pages' glyphs again lays out other pages");
  CheckText(pages, size > 0 && (data[0] & 1) != 0);
  // A few pages draw everything a PDF page holds; a stream of form feeds
  // would make thousands of them.
  if (size > 0 && data[0] % 64 == 0 && pages.size() <= 8) CheckPdf(bytes, pages.size());
  return 0;
}
