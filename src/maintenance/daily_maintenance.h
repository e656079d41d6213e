// The daily file maintenance of every closing: the statistics are stored,
// and the day's credit entries of the walk-in customers and of every live
// agreement are merged into their entry files, which lose their closed
// entries on the way. Each entry file is rebuilt under its own name; its
// previous version stays as ".ANT" until the end of the closing.
#pragma once

#include <cstdint>

#include "run.h"

namespace fm {

// Runs the whole maintenance. FMESTAT.ARQ (slot 14) and FMPROD.ARQ (slot 2)
// are open on entry and closed afterwards; ReceivablesTotal and
// AgreementsTotal receive the open amounts written (and the live agreements'
// balances); FMCONV.ARQ stays open in slot 6, every other file of the
// maintenance is closed. A failure goes to the error trap; renaming onto an
// ".ANT" that already exists (error 58) ends the run.
void DailyMaintenance(Run& run);

// Sorts rows 1 to n of KeyTable ascending by key; rows with equal keys keep
// their order, as the exchange sort of the suite's other programs leaves them.
void SortKeyTable(Run& run, std::int64_t n);

}  // namespace fm
