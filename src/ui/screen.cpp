/*
 * Draws the 80-column frame and keeps its status line and progress display current. ShowBanner
 * comes first, because it sets the text window that DrawFrame clears; DrawFrame leaves the status
 * line without a message, so SetStatus or ShowStatus follows it. Output goes through PrintAt,
 * which hides the cursor, so whoever wants it visible calls ShowCursor afterwards. Colours set
 * here stay in force for later prints.
 */
#include "ui/screen.h"

#include <cmath>

#include "format/number_mask.h"
#include "run.h"

namespace fm {

namespace {

// Code page 850 box characters.
constexpr char kTopLeft = '\xC9', kTopRight = '\xBB', kBottomLeft = '\xC8', kBottomRight = '\xBC';
constexpr char kHorizontal = '\xCD', kVertical = '\xBA', kTeeLeft = '\xCC', kTeeRight = '\xB9';
constexpr char kUpDownArrow = '\x12';

std::string BoxLine(char left, char right) {
  return std::string(1, left) + std::string(78, kHorizontal) + std::string(1, right);
}

TextScreen& Screen(Run& run) {
  return run.platform.console.Screen();
}

}  // namespace

void PrintAt(Run& run, int row, int column, std::string_view text) {
  TextScreen& s = Screen(run);
  s.Locate(row, column);
  s.SetCursorVisible(false);
  s.Print(text);
}

void ShowCursor(Run& run) {
  Screen(run).SetCursorShape(6, 7);
  Screen(run).SetCursorVisible(true);
}

void HideCursor(Run& run) {
  Screen(run).SetCursorVisible(false);
}

void ShowBanner(Run& run) {
  TextScreen& s = Screen(run);
  // The window is opened to the full screen so that the clear reaches the banner rows too;
  // narrowed to rows 3 to 23 at the end, it keeps later clears off them.
  s.SetWindow(1, 25);
  s.ClearWindow();
  PrintAt(run, 1, 1, BoxLine(kTopLeft, kTopRight));
  std::string name = run.params.ShopName;
  // Padding or cutting to a fixed length keeps the columns in place: the name at 4 to 33, the date
  // at 41 to 48, whatever their lengths.
  name.resize(30, ' ');
  std::string date = run.params.CurrentDate;
  date.resize(8, ' ');
  PrintAt(run, 2, 1,
          std::string(1, kVertical) + "  " + name + std::string(7, ' ') + date +
              std::string(8, ' ') + "TECNOVALE BOTICA - 5.2");
  PrintAt(run, 2, 80, std::string(1, kVertical));
  PrintAt(run, 24, 1, BoxLine(kBottomLeft, kBottomRight));
  s.SetWindow(3, 23);
}

void DrawFrame(Run& run) {
  TextScreen& s = Screen(run);
  s.ClearWindow();
  s.SetColors(run.params.ForeColor, run.params.BackColor);
  PrintAt(run, 3, 1, BoxLine(kTeeLeft, kTeeRight));
  // A title of 20 characters starts at column 30, over the line just drawn, in swapped colours.
  int column = (80 - static_cast<int>(run.screen.FrameTitle.size())) / 2;
  s.SetColors(run.params.BackColor, run.params.ForeColor);
  PrintAt(run, 3, column, run.screen.FrameTitle);
  s.SetColors(run.params.ForeColor, run.params.BackColor);
  const std::string bar(1, kVertical);
  for (int row = 4; row <= 20; ++row) {
    PrintAt(run, row, 1, bar);
    PrintAt(run, row, 80, bar);
  }
  PrintAt(run, 21, 1, BoxLine(kTeeLeft, kTeeRight));
  for (int row = 22; row <= 23; ++row) {
    PrintAt(run, row, 1, bar);
    PrintAt(run, row, 80, bar);
  }
  PrintAt(run, 22, 2, std::string(78, ' '));
  PrintAt(run, 22, 2,
          "            <ESC> = Abandona                   " + std::string(1, kUpDownArrow) +
              " = Movimentam Cursor");
  PrintAt(run, 23, 2, std::string(78, ' '));
  PrintAt(run, 23, 2, "OBS.=>");
}

namespace {

void ShowStatusIn(Run& run, int foreColor, int backColor) {
  TextScreen& s = Screen(run);
  s.SetColors(foreColor, backColor);
  // Blanks columns 9 to 79 only, which spares the "OBS.=>" label on the left and the border at
  // column 80. The cursor is shown after this, since PrintAt hides it, and the message is printed
  // directly so that it stays visible.
  PrintAt(run, kStatusRow, kStatusColumn, std::string(kStatusWidth, ' '));
  s.Locate(kStatusRow, kStatusColumn);
  ShowCursor(run);
  s.Print(run.screen.StatusText);
}

}  // namespace

void ShowStatus(Run& run) {
  ShowStatusIn(run, run.params.ForeColor, run.params.BackColor);
}

void SetStatus(Run& run, std::string_view text) {
  SetStatus(run, text, run.params.ForeColor, run.params.BackColor);
}

void SetStatus(Run& run, std::string_view text, int foreColor, int backColor) {
  run.screen.StatusText = std::string(text);
  ShowStatusIn(run, foreColor, backColor);
}

void ShowProgress(Run& run, std::int64_t i, std::int64_t n) {
  // An empty file, n of 0, counts as 0 percent instead of dividing by zero.
  double percent = n > 0 ? static_cast<double>(i) / static_cast<double>(n) * 100.0 : 0.0;
  // The mask rounds half away from zero; the same whole number prints the
  // same text.
  int shown = static_cast<int>(std::floor(percent + 0.5));
  TextScreen& s = Screen(run);
  // The version tells whether anything else has drawn since; a status message that wiped the
  // percentage makes the same number print again.
  if (shown == run.screen.progressShown && s.Version() == run.screen.progressScreenVersion) return;
  // A new percentage waits until the console can show it, the last one
  // excepted: a merge of a few records changes it at every one.
  if (i < n && !run.platform.console.RefreshDue()) return;
  PrintAt(run, kStatusRow, 70, FormatMask(percent, "###") + " %");
  run.screen.progressShown = shown;
  // Read after the print, so that this drawing does not itself count as a change of the screen.
  run.screen.progressScreenVersion = s.Version();
  run.platform.console.Refresh();
}

}  // namespace fm
