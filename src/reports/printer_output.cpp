/*
 * Sends the report's bytes to the printer under the error trap and tracks the 1-based print column
 * in Run, which MoveToColumn relies on.
 */
#include "reports/printer_output.h"

#include <string>

#include "errors/error_trap.h"
#include "files/archive_names.h"
#include "run.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace fm {

void PrinterWrite(Run& run, std::string_view bytes) {
  Guard(run, [&] { run.platform.printer.Write(bytes); });
}

void PrintText(Run& run, std::string_view text) {
  PrinterWrite(run, text);
  // Counts bytes, so control characters in the text would put the column out.
  run.head.PrintColumn += static_cast<int>(text.size());
}

void PrintOverstruck(Run& run, std::string_view text) {
  std::string struck(text);
  // "AB" goes out as AB, two backspaces, AB; the column advances by two only.
  struck.append(text.size(), '\b');
  struck.append(text);
  PrinterWrite(run, struck);
  run.head.PrintColumn += static_cast<int>(text.size());
}

void MoveToColumn(Run& run, int column) {
  // From column 30 to 10 this ends the line, then nine blanks follow.
  if (run.head.PrintColumn > column) LineEnd(run);
  if (run.head.PrintColumn < column)
    PrintText(run, std::string(column - run.head.PrintColumn, ' '));
}

void SkipColumns(Run& run, int count) {
  // A negative count would convert to a huge string length.
  if (count > 0) PrintText(run, std::string(count, ' '));
}

void LineEnd(Run& run) {
  PrinterWrite(run, "\r\n");
  run.head.PrintColumn = 1;
}

void FormFeed(Run& run) {
  PrinterWrite(run, "\f");
}

void BeginPrintout(Run& run) {
  run.platform.printer.BeginJob(KeptCopyStem(run));
}

void AskPrinterReady(Run& run) {
  BeforeQuestion(run);
  SetStatus(run, "Prepare a impressora 80 colunas e tecle algo...");
  WaitKey(run);
  // The last look before the paper: the user may have been away a while.
  BeforeQuestion(run);
  // Escape skips the ESC @ printer reset.
  if (run.keys.LastKey != kEscKey) PrinterWrite(run, "\x1b@");
}

}  // namespace fm
