// "RELACAO DE C.I.'s": every record of the day's movement files with its
// document number, list value and discount or surcharge in percent, grouped
// by movement file under a bold label, 162 cells a page in three columns of
// 54 rows. Its movement pass also fills the day column of StatTotals.
#pragma once

#include <vector>

namespace fm {

struct Run;

inline constexpr int kCiCellsPerPage = 162;
inline constexpr int kCiRowsPerPage = 54;

// One cell of the list's page buffer.
struct CiCell {
  double number = 0;  // CiNumber, a group code -1..-8, or 0 for empty
  double value = 0;
  double adjustment = 0;
};

// The page of the list being filled: cells 1..162 (0 unused) and how many
// are filled.
struct CiList {
  std::vector<CiCell> CiBuffer = std::vector<CiCell>(kCiCellsPerPage + 1);
  int CiCount = 0;
};

// The whole list: the movement pass with AddCiCell as its consumer, then the
// last, partly filled page. No movement at all prints no page.
void PrintCiList(Run& run);
// Stores one cell (a CiNumber, a group code -1..-8, or 0 for a cell that
// prints nothing); the 162nd cell prints the page at once.
void AddCiCell(Run& run, double number, double value, double adjustment);
// Prints one page from CiBuffer, then empties it (every cell 0, CiCount 0).
void PrintCiPage(Run& run);

}  // namespace fm
