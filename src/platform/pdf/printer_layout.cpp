// The printer's side of the renderer: the carriage and the paper, with no
// drawing library involved, so the page model can be tested on its own.

#include <cstdint>
#include <iterator>
#include <string>

#include "platform/cp850.h"
#include "platform/pdf/pdf_renderer.h"

namespace fm {
namespace {

// Code page 850 as the printer's character generator prints it: the screen's
// table for the printable bytes, but bytes below 0x20 and 0x7F (DEL) are
// commands to the printer, never glyphs (on the screen 0x0F and 0x12 are
// drawn as ☼ and ↕). 0 marks a byte that prints nothing.
char32_t PrinterGlyph(std::uint8_t byte) {
  if (byte < 0x20 || byte == 0x7F) return 0;
  return kCp850ToUnicode[byte];
}

constexpr char kEscape = 27;
constexpr char kBackspace = 8;
constexpr char kLineFeed = 10;
constexpr char kFormFeed = 12;
constexpr char kCarriageReturn = 13;

// The print head over the paper. Pages and lines come into being only when a
// glyph is struck on them, so the feeds after the last glyph leave no trace.
// Until the pages are taken, glyph 0 marks a cell nothing has struck yet, so
// that a blank struck twice (inside a bold label) can be told from paper.
class Carriage {
 public:
  void Strike(char32_t glyph) {
    // The head is at the end of the line: the printer goes on at the start
    // of the next line. Only a glyph moves it there, so a full line and its
    // CR LF make one line, and a backspace at the end strikes over the last
    // column.
    if (column_ >= static_cast<std::size_t>(kPrinterLineWidth)) {
      Return();
      FeedLine();
    }
    while (pages_.size() <= page_) pages_.emplace_back();
    auto& lines = pages_[page_].lines;
    if (lines.size() <= line_) lines.resize(line_ + 1);
    auto& cells = lines[line_];
    if (cells.size() <= column_) cells.resize(column_ + 1, kUnstruck);
    PrintedCell& cell = cells[column_];
    if (cell.glyph == kUnstruck.glyph) {
      cell = {glyph, false};
    } else if (cell.glyph == glyph) {
      // Struck twice in the same place: the ink doubles.
      cell.bold = true;
    } else if (glyph != U' ') {
      // A blank leaves what is on the paper; another glyph takes the cell.
      cell = {glyph, false};
    }
    ++column_;
  }
  void Return() { column_ = 0; }
  void FeedLine() {
    if (++line_ == static_cast<std::size_t>(kPrinterLinesPerPage)) FeedForm();
  }
  void FeedForm() {
    ++page_;
    line_ = 0;
    column_ = 0;
  }
  void BackSpace() {
    if (column_ > 0) --column_;
  }
  std::vector<PrintedPage> TakePages() {
    for (auto& page : pages_) {
      for (auto& cells : page.lines) {
        for (auto& cell : cells) {
          if (cell.glyph == kUnstruck.glyph) cell.glyph = U' ';
        }
      }
    }
    return std::move(pages_);
  }

 private:
  static constexpr PrintedCell kUnstruck{0, false};

  std::vector<PrintedPage> pages_;
  std::size_t page_ = 0;
  std::size_t line_ = 0;
  std::size_t column_ = 0;
};

// Appends cells [begin, end) of a line as UTF-8, bold runs marked when asked.
void AppendCells(std::string& out, const std::vector<PrintedCell>& cells, std::size_t begin,
                 std::size_t end, bool ansiBold) {
  bool inBold = false;
  for (std::size_t c = begin; c < end; ++c) {
    if (ansiBold && cells[c].bold != inBold) {
      inBold = cells[c].bold;
      out += inBold ? "\x1b[1m" : "\x1b[0m";
    }
    AppendUtf8(out, cells[c].glyph);
  }
  if (inBold) out += "\x1b[0m";
}

}  // namespace

std::vector<PrintedPage> LayOutPrinterStream(std::string_view bytes) {
  Carriage carriage;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    switch (bytes[i]) {
      case kCarriageReturn:
        carriage.Return();
        break;
      case kLineFeed:
        carriage.FeedLine();
        break;
      case kFormFeed:
        carriage.FeedForm();
        break;
      case kBackspace:
        carriage.BackSpace();
        break;
      case kEscape:
        // The reset ESC "@" and the other two-byte commands change nothing on
        // the page this renderer draws.
        ++i;
        break;
      default:
        if (char32_t glyph = PrinterGlyph(static_cast<std::uint8_t>(bytes[i]))) {
          carriage.Strike(glyph);
        }
    }
  }
  return carriage.TakePages();
}

std::string PageSeparator(std::size_t number) {
  const std::string label = " page " + std::to_string(number) + " ";
  const std::size_t left = (kPrinterColumns - label.size()) / 2;
  return std::string(left, '~') + label + std::string(kPrinterColumns - left - label.size(), '~');
}

std::string RenderText(const std::vector<PrintedPage>& pages, bool ansiBold) {
  constexpr auto kWidth = static_cast<std::size_t>(kPrinterColumns);
  std::string out;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    // A form feed shown raw is a stray "^L" in a pager and joins the last
    // line of one page to the first of the next.
    if (p > 0) out += PageSeparator(p + 1) + '\n';
    for (const auto& cells : pages[p].lines) {
      std::size_t end = cells.size();
      while (end > 0 && cells[end - 1].glyph == U' ') --end;
      // A condensed line goes on in the text lines below it, each as wide as
      // the paper.
      std::size_t begin = 0;
      do {
        std::size_t stop = begin + kWidth < end ? begin + kWidth : end;
        AppendCells(out, cells, begin, stop, ansiBold);
        out += '\n';
        begin = stop;
      } while (begin < end);
    }
  }
  return out;
}

}  // namespace fm
