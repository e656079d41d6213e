// The frame every screen of the closing shares: a double-line box with the
// banner, the titled work area, the help line and the status line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fm {

struct Run;

// What the frame shows: its title, the status line's message, and the
// progress display as last drawn, so that an unchanged percentage on an
// unchanged screen is not drawn again for every record.
struct ScreenState {
  std::string FrameTitle;
  std::string StatusText;
  int progressShown = -1;
  std::uint64_t progressScreenVersion = 0;
};

inline constexpr int kStatusRow = 23;
inline constexpr int kStatusColumn = 9;
inline constexpr int kStatusWidth = 71;  // columns 9 to 79

// Rows 1, 2 and 24 with the shop name and the movement date; sets the text
// window to rows 3 to 23.
void ShowBanner(Run& run);
// Clears the text window and draws rows 3 to 23 with FrameTitle.
void DrawFrame(Run& run);
// Replaces the status line's message by StatusText; the cursor stays
// visible just after it.
void ShowStatus(Run& run);
// StatusText := text, then ShowStatus.
void SetStatus(Run& run, std::string_view text);
// The same in the given colours instead of the shop's.
void SetStatus(Run& run, std::string_view text, int foreColor, int backColor);

// Prints code page 850 bytes at a position with the cursor hidden.
void PrintAt(Run& run, int row, int column, std::string_view text);
void ShowCursor(Run& run);
void HideCursor(Run& run);

// The maintenance loops' progress: before record i of n, i / n * 100 with the
// mask "###" and " %" at row 23, column 70, cursor hidden; drawn when the
// console can show it (at most ten times a second on a terminal) and at the
// last record.
void ShowProgress(Run& run, std::int64_t i, std::int64_t n);

}  // namespace fm
