#include "reports/document_list.h"

#include <cmath>
#include <string>

#include "files/movement_files.h"
#include "format/number_mask.h"
#include "reports/printer_output.h"
#include "reports/report_frame.h"
#include "ui/screen.h"

namespace fm {

namespace {

constexpr int kLabelWidth = 23;

// The buffer is reserved at start-up; a run that skipped it still gets one.
void EnsureBuffer(Run& run) {
  if (run.CiBuffer.size() < kCiCellsPerPage + 1) run.CiBuffer.resize(kCiCellsPerPage + 1);
}

void PrintColumnHeading(Run& run) {
  PrintText(run,
            "  C.I.        Valor A/D(%)|   C.I.        Valor A/D(%)|   C.I.      Valor A/D(%)");
  LineEnd(run);
  MoveToColumn(run, 25);
  PrintText(run, "  |");
  MoveToColumn(run, 51);
  PrintText(run, "    |");
  LineEnd(run);
}

// A group's label struck twice over itself, which the printer shows in bold;
// the print head ends one label width further on.
void PrintBoldLabel(Run& run, const std::string& label) {
  PrinterWrite(run, label + std::string(kLabelWidth, '\b') + label);
  run.PrintColumn += static_cast<int>(label.size());
}

void PrintCell(Run& run, const CiCell& cell, const char* leadIn) {
  if (cell.number == 0) return;
  PrintText(run, leadIn);
  if (cell.number < 0) {
    int group = static_cast<int>(std::fabs(cell.number));
    PrintBoldLabel(
        run, group >= 1 && group <= 8 ? run.ClassLabel[group] : std::string(kLabelWidth, ' '));
    return;
  }
  double share = cell.adjustment / (cell.value + 0.0001) * 100;
  PrintText(run, FormatMask(cell.number, "######") + FormatMask(cell.value, run.AmountMask) +
                     FormatMask(share, "######"));
}

}  // namespace

void PrintCiPage(Run& run) {
  EnsureBuffer(run);
  PrintPageHeader(run);
  PrintColumnHeading(run);
  for (int k = 1; k <= kCiRowsPerPage; ++k) {
    PrintCell(run, run.CiBuffer[k], " ");
    PrintCell(run, run.CiBuffer[k + kCiRowsPerPage], "  |  ");
    PrintCell(run, run.CiBuffer[k + 2 * kCiRowsPerPage], "  |  ");
    LineEnd(run);
  }
  PrintPageFooter(run);
  for (CiCell& cell : run.CiBuffer) cell = CiCell{};
  run.CiCount = 0;
}

void AddCiCell(Run& run, double number, double value, double adjustment) {
  EnsureBuffer(run);
  run.CiCount += 1;
  run.CiBuffer[run.CiCount] = CiCell{number, value, adjustment};
  if (run.CiCount == kCiCellsPerPage) PrintCiPage(run);
}

void PrintCiList(Run& run) {
  SetStatus(run, "Imprimindo...");
  run.ReportTitle = "RELACAO DE C.I.'s";
  EnsureBuffer(run);
  MovementPass(run, [&](double number, double value, double adjustment) {
    AddCiCell(run, number, value, adjustment);
  });
  if (run.CiCount > 0) PrintCiPage(run);
}

}  // namespace fm
