// Builders of the financial parameter files' records for test fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fm::test {

// A FMPARFIN.ARQ record as a previous closing left it, with recognisable
// bytes in the part the financial side keeps for itself (offsets 64 to 80).
struct FinParamBuilder {
  double dayValue = 11.5;  // in each of the seven day fields
  std::string closedDate = "13/05/99";
  std::string startDate = "02/01/98";
  std::string financeText = "FINANCAS";  // offset 64
  double financeValue = 4321.25;         // offset 72
  char financeFlag = 'F';                // offset 80

  std::vector<std::uint8_t> Bytes() const;
};

}  // namespace fm::test
