// Builders of salesperson files for test fixtures. The customer files hold
// the same 2-byte entries as the product index files: build them with
// EntryFile (product_builders.h).
#pragma once

#include <cstdint>
#include <vector>

#include "files/customer_files.h"

namespace fm::test {

// A month record whose forty values are all different and recognisable:
// Current1[k] = base + k, Current2[k] = base + 10 + k, Previous1[k] =
// base + 20 + k, Previous2[k] = base + 30 + k.
SalespersonMonthRecord MonthRecord(double base);
// Month file bytes holding these records as records 1, 2, ...
std::vector<std::uint8_t> MonthFile(const std::vector<SalespersonMonthRecord>& records);
// FMVENDED.ARQ bytes of `count` salespersons (with `extra` bytes of a
// partial record after them), names and filler the closing never reads.
std::vector<std::uint8_t> SalespersonFile(int count, int extra = 0);

}  // namespace fm::test
