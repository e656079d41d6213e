// The 80 x 25 text screen the closing draws on: a cell is a code page 850
// byte with a foreground (0-31, 16-31 blinking) and a background colour.
// Both consoles share this model, so the screen tests inspect is the screen
// the user sees. Rows and columns count from 1.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace fm {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t fg = 7;
  std::uint8_t bg = 0;
  bool operator==(const Cell&) const = default;
};

class TextScreen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  void SetColors(int fg, int bg);
  int Foreground() const { return fg_; }
  int Background() const { return bg_; }
  void SetBorder(int colour);
  int Border() const { return border_; }

  // The text window is the band of rows that clearing and scrolling touch.
  void SetWindow(int top, int bottom);
  int WindowTop() const { return top_; }
  int WindowBottom() const { return bottom_; }
  // Clears the window in the current colours and homes the cursor to its
  // first row.
  void ClearWindow();

  void Locate(int row, int column);
  void SetCursorVisible(bool visible);
  void SetCursorShape(int startLine, int endLine);
  int CursorRow() const { return row_; }
  // The column the next character goes to; 81 right after column 80 was
  // written, until the next character wraps the line.
  int CursorColumn() const { return column_; }
  bool CursorVisible() const { return cursorVisible_; }
  int CursorStart() const { return cursorStart_; }
  int CursorEnd() const { return cursorEnd_; }

  // Writes code page 850 bytes at the cursor in the current colours. Lines
  // wrap only when a character follows column 80, and a wrap below the
  // window's last row scrolls the window alone.
  void Print(std::string_view cp850);

  void Save();
  void Restore();

  const Cell& At(int row, int column) const;
  // The bytes of one row, or of columns [first, last] of it.
  std::string RowText(int row) const;
  std::string RowText(int row, int first, int last) const;

  // Grows with every change, so a console can tell when to redraw.
  std::uint64_t Version() const { return version_; }

  bool operator==(const TextScreen& other) const;

 private:
  void ScrollWindow();
  Cell& CellAt(int row, int column);

  std::array<Cell, kRows * kColumns> cells_{};
  int fg_ = 7, bg_ = 0, border_ = 0;
  int top_ = 1, bottom_ = kRows;
  int row_ = 1, column_ = 1;
  bool cursorVisible_ = false;
  int cursorStart_ = 6, cursorEnd_ = 7;
  std::array<Cell, kRows * kColumns> saved_{};
  std::uint64_t version_ = 0;
};

}  // namespace fm
