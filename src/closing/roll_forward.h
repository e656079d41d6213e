// The last step of a completed closing: the next business day becomes the
// movement date, the day's (and at a change of month the month's) figures go
// to the financial files, the day's movement files and the maintenance's
// previous versions are deleted, and control returns to the menu.
#pragma once

namespace fm {

struct Run;

// Expects FMPARAM.ARQ still open and locked in slot 1 from the last load,
// NextDate accepted, the day column of StatTotals summed and, at a change of
// month, MonthStockValue, ReceivablesTotal and AgreementsTotal computed.
// The figures, the deletion of the day's movement files (records appended
// after they were read moved on to the new day's, see movement_carry.h) and
// of FMCAIXA.ARQ, reach the disk before the movement date moves on; the new
// date before the previous versions are deleted (the mark last); the
// deletions before the hand-off. Never returns: ends with the hand-off to
// ZEDAZO (throws HandOff).
[[noreturn]] void RollForward(Run& run);

}  // namespace fm
