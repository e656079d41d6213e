// The printer line model every report prints through: text advances the
// print position, moving to a column pads with spaces (or ends the line
// first when the position is already past it), and a line end is CR LF.
// Every write goes through the error trap, so a printer out of paper is
// shown and the same bytes are sent again after a key.
#pragma once

#include <string_view>

namespace fm {

struct Run;

// Where the printer's next character lands on its line, from 1.
struct PrintHead {
  int PrintColumn = 1;
};

// Sends bytes as they are; the print position is not changed.
void PrinterWrite(Run& run, std::string_view bytes);
// Prints text and advances the print position by its length.
void PrintText(Run& run, std::string_view text);
// Prints text struck twice over itself, which the printer shows in bold; the
// print position advances by the text's length once.
void PrintOverstruck(Run& run, std::string_view text);
void MoveToColumn(Run& run, int column);
void SkipColumns(Run& run, int count);
void LineEnd(Run& run);
void FormFeed(Run& run);

// Names the closing's printout by the closing's kept name (KeptCopyStem:
// the date key of CurrentDate, "-2" ... for the day closed again), before
// its first byte.
void BeginPrintout(Run& run);

// Asks the user to prepare the printer; on any key but ESC resets it with
// ESC "@". The caller follows with CheckEscape.
void AskPrinterReady(Run& run);

}  // namespace fm
