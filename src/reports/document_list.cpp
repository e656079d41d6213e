/*
 * Lists movement records by filling a page buffer and printing it each time it is full. Cells are
 * stored down the columns but printed across the rows, so a page can only go out once its cells
 * are collected.
 */
#include "reports/document_list.h"

#include <cmath>
#include <string>

#include "files/movement_files.h"
#include "format/number_mask.h"
#include "reports/printer_output.h"
#include "reports/report_frame.h"
#include "run.h"
#include "ui/screen.h"

namespace fm {

namespace {

constexpr int kLabelWidth = 23;

// The buffer is reserved at start-up; a run that skipped it still gets one.
void EnsureBuffer(Run& run) {
  // Only ever grows the buffer, and growing keeps the cells already stored.
  if (run.ci.CiBuffer.size() < kCiCellsPerPage + 1) run.ci.CiBuffer.resize(kCiCellsPerPage + 1);
}

void PrintColumnHeading(Run& run) {
  PrintText(run,
            "  C.I.        Valor A/D(%)|   C.I.        Valor A/D(%)|   C.I.      Valor A/D(%)");
  LineEnd(run);
  // The bars land in columns 27 and 55, under those of the heading line.
  MoveToColumn(run, 25);
  PrintText(run, "  |");
  MoveToColumn(run, 51);
  PrintText(run, "    |");
  LineEnd(run);
}

void PrintCell(Run& run, const CiCell& cell, const char* leadIn) {
  if (cell.number == 0) return;
  PrintText(run, leadIn);
  if (cell.number < 0) {
    // Only the pass's own group codes -1..-8 have a label; a damaged file's
    // negative number (down to -inf) prints a blank one.
    const double group = -cell.number;
    // The range is tested before the cast, because converting a double that does not fit an int is
    // undefined. Group -3 takes label 3.
    PrintOverstruck(run, group >= 1 && group < 9 ? run.ClassLabel[static_cast<int>(group)]
                                                 : std::string(kLabelWidth, ' '));
    return;
  }
  // The small addend avoids dividing by a zero value; -10 on 200 gives about -5.
  double share = cell.adjustment / (cell.value + 0.0001) * 100;
  PrintText(run, FormatMask(cell.number, "######") + FormatMask(cell.value, run.params.AmountMask) +
                     FormatMask(share, "######"));
}

}  // namespace

void PrintCiPage(Run& run) {
  EnsureBuffer(run);
  PrintPageHeader(run);
  PrintColumnHeading(run);
  for (int k = 1; k <= kCiRowsPerPage; ++k) {
    // Row 1 shows cells 1, 55 and 109; row 54 shows 54, 108 and 162.
    PrintCell(run, run.ci.CiBuffer[k], " ");
    PrintCell(run, run.ci.CiBuffer[k + kCiRowsPerPage], "  |  ");
    PrintCell(run, run.ci.CiBuffer[k + 2 * kCiRowsPerPage], "  |  ");
    LineEnd(run);
  }
  PrintPageFooter(run);
  // Without this, a partly filled next page would repeat old cells.
  for (CiCell& cell : run.ci.CiBuffer) cell = CiCell{};
  run.ci.CiCount = 0;
}

void AddCiCell(Run& run, double number, double value, double adjustment) {
  EnsureBuffer(run);
  // Counted before storing, so the first record goes to cell 1. Printing at 162 resets the count,
  // which keeps the index inside the buffer.
  run.ci.CiCount += 1;
  run.ci.CiBuffer[run.ci.CiCount] = CiCell{number, value, adjustment};
  if (run.ci.CiCount == kCiCellsPerPage) PrintCiPage(run);
}

void PrintCiList(Run& run) {
  SetStatus(run, "Imprimindo...");
  run.page.ReportTitle = "RELACAO DE C.I.'s";
  EnsureBuffer(run);
  MovementPass(run, [&](double number, double value, double adjustment) {
    AddCiCell(run, number, value, adjustment);
  });
  // After exactly 162 cells the count is already 0, so no empty page follows.
  if (run.ci.CiCount > 0) PrintCiPage(run);
}

}  // namespace fm
