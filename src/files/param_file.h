// FMPARAM.ARQ, the suite's parameter record: loaded (and locked as a whole
// until slot 1 closes, so no other PC changes the parameters mid-closing) at
// start-up, after the backup step and by the monthly maintenance; written
// back once, by the roll-forward, with the next movement date.
#pragma once

#include "run.h"

namespace fm {

inline constexpr const char* kParamFileName = "FMPARAM.ARQ";

// Reopens FMPARAM.ARQ in slot 1, locks it, reads record 1 and derives the
// run's colours, CurrentDate, StockValueFactor, AmountMask, AmountDivisor and
// ShopName. A file without a whole record, or a name that does not decode,
// ends the run on the fatal path (62, 5).
void LoadParameters(Run& run);

// Writes `run.paramRecord` back as record 1 (slot 1 still open and locked).
void StoreParameters(Run& run);

}  // namespace fm
