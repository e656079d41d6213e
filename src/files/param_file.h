// FMPARAM.ARQ, the suite's parameter record: loaded (and locked as a whole
// until slot 1 closes, so no other PC changes the parameters mid-closing) at
// start-up, after the backup step and by the monthly maintenance; written
// back once, by the roll-forward, with the next movement date.
#pragma once

#include <array>
#include <string>

#include "files/param_record.h"

namespace fm {

struct Run;

// The scrambling offset of the shop name in the parameter record, as the
// suite's other programs store it. FM_NAME_OFFSET overrides it for data
// written with another value.
inline constexpr int kShopNameOffset = 20;

// The parameters as read by the last load, and the run-wide values decoded
// from them. Written by LoadParameters only.
struct Parameters {
  ParamRecord paramRecord;
  std::string CurrentDate;
  std::string ShopName;
  std::string AmountMask;
  int ForeColor = 7, BackColor = 0, FieldColor = 7;
  std::array<double, 10> StockValueFactor{};
  int AmountDivisor = 1;
  // The scrambling offset the shop name is decoded with (set at start).
  int nameOffset = kShopNameOffset;
};

inline constexpr const char* kParamFileName = "FMPARAM.ARQ";

// Reopens FMPARAM.ARQ in slot 1, locks it, reads record 1 and derives the
// run's colours, CurrentDate, StockValueFactor, AmountMask, AmountDivisor and
// ShopName. A file without a whole record, or a name that does not decode,
// ends the run on the fatal path (62, 5).
void LoadParameters(Run& run);

// Writes `run.params.paramRecord` back as record 1 (slot 1 still open and locked).
void StoreParameters(Run& run);

}  // namespace fm
