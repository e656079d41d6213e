// Fixtures of the report tests: the day's movement files as the suite's other
// programs write them, and a run set up to print (shop, date, labels, masks).
#pragma once

#include <vector>

#include "files/movement_files.h"
#include "support/test_run.h"

namespace fm::test {

Bytes MovementFileBytes(const std::vector<MovementRecord>& records);
Bytes EntryFileBytes(const std::vector<EntryRecord>& records);

// ShopName "FARMACIA SAO JOSE", CurrentDate "15/03/98", AmountDivisor 1,
// AmountMask "###########", the class labels and the C.I. buffer, as the
// start-up and the parameter load leave them.
void PrepareReports(Run& run);

}  // namespace fm::test
