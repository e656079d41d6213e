/*
 * Keeps a grid of cells and a cursor that printing moves through it. Colours set earlier are
 * stamped into cells as they are printed, cleared or scrolled in, so changing them leaves existing
 * cells alone.
 */
#include "platform/text_screen.h"

#include <algorithm>

namespace fm {

void TextScreen::SetColors(int fg, int bg) {
  // The masks wrap instead of clamping: foreground 33 becomes 1, background 16 becomes 0.
  fg_ = fg & 31;
  bg_ = bg & 15;
}

void TextScreen::SetBorder(int colour) {
  border_ = colour;
  ++version_;
}

void TextScreen::SetWindow(int top, int bottom) {
  top_ = std::clamp(top, 1, kRows);
  // Bounded by the top just clamped, so the window keeps at least one row: 30 and 10 give 25 to
  // 25.
  bottom_ = std::clamp(bottom, top_, kRows);
  row_ = top_;
  column_ = 1;
}

void TextScreen::ClearWindow() {
  for (int r = top_; r <= bottom_; ++r)
    for (int c = 1; c <= kColumns; ++c)
      CellAt(r, c) = Cell{' ', std::uint8_t(fg_), std::uint8_t(bg_)};
  row_ = top_;
  column_ = 1;
  ++version_;
}

void TextScreen::Locate(int row, int column) {
  row_ = std::clamp(row, 1, kRows);
  column_ = std::clamp(column, 1, kColumns);
  ++version_;
}

void TextScreen::SetCursorVisible(bool visible) {
  cursorVisible_ = visible;
  ++version_;
}

void TextScreen::SetCursorShape(int startLine, int endLine) {
  cursorStart_ = startLine;
  cursorEnd_ = endLine;
  ++version_;
}

void TextScreen::ScrollWindow() {
  // Runs downwards so that each row is copied before it is overwritten.
  for (int r = top_; r < bottom_; ++r)
    for (int c = 1; c <= kColumns; ++c) CellAt(r, c) = CellAt(r + 1, c);
  for (int c = 1; c <= kColumns; ++c)
    CellAt(bottom_, c) = Cell{' ', std::uint8_t(fg_), std::uint8_t(bg_)};
}

void TextScreen::Print(std::string_view cp850) {
  for (char ch : cp850) {
    if (column_ > kColumns) {
      column_ = 1;
      // With a window of 5 to 20, a wrap at row 20 or 22 scrolls and goes on at row 20; at row 3
      // it just moves to row 4.
      if (row_ >= bottom_ && row_ >= top_) {
        ScrollWindow();
        row_ = bottom_;
      } else {
        row_ = std::min(row_ + 1, kRows);
      }
    }
    CellAt(row_, column_) =
        Cell{static_cast<std::uint8_t>(ch), std::uint8_t(fg_), std::uint8_t(bg_)};
    ++column_;
  }
  ++version_;
}

void TextScreen::Save() {
  // Holds one copy, cells only: cursor, colours and window are not kept, and another Save replaces
  // it.
  saved_ = cells_;
}

void TextScreen::Restore() {
  cells_ = saved_;
  ++version_;
}

const Cell& TextScreen::At(int row, int column) const {
  return cells_[(row - 1) * kColumns + (column - 1)];
}

Cell& TextScreen::CellAt(int row, int column) {
  return cells_[(row - 1) * kColumns + (column - 1)];
}

std::string TextScreen::RowText(int row) const {
  return RowText(row, 1, kColumns);
}

std::string TextScreen::RowText(int row, int first, int last) const {
  std::string text;
  for (int c = first; c <= last; ++c) text.push_back(static_cast<char>(At(row, c).ch));
  return text;
}

bool TextScreen::operator==(const TextScreen& other) const {
  // Cursor, border and version do not count.
  return cells_ == other.cells_;
}

}  // namespace fm
