/*
 * Builds month and salesperson files in memory, the month records through their own Encode and the
 * salesperson records as padded names.
 */
#include "support/customer_builders.h"

#include <string>

namespace fm::test {

SalespersonMonthRecord MonthRecord(double base) {
  SalespersonMonthRecord r;
  for (int k = 0; k < 10; ++k) {
    r.Current1[k] = base + k;
    r.Current2[k] = base + 10 + k;
    r.Previous1[k] = base + 20 + k;
    r.Previous2[k] = base + 30 + k;
  }
  return r;
}

std::vector<std::uint8_t> MonthFile(const std::vector<SalespersonMonthRecord>& records) {
  std::vector<std::uint8_t> bytes;
  for (const auto& r : records) {
    auto b = r.Encode();
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  return bytes;
}

std::vector<std::uint8_t> SalespersonFile(int count, int extra) {
  std::vector<std::uint8_t> bytes;
  for (int n = 1; n <= count; ++n) {
    std::string name = "VENDEDOR " + std::to_string(n);
    // Blanks fill the name up to the fixed record length, so record n starts at (n - 1) times that
    // length and a reader can count the records.
    name.resize(kSalespersonRecordLength, ' ');
    bytes.insert(bytes.end(), name.begin(), name.end());
  }
  bytes.insert(bytes.end(), static_cast<std::size_t>(extra), 0x20);
  return bytes;
}

}  // namespace fm::test
