// Small builders of the suite's records for test fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/param_record.h"
#include "run.h"

namespace fm::test {

struct ParamBuilder {
  std::string shopName = "FARMACIA SAO JOSE";
  std::string movementDate = "15/03/98";
  std::int16_t foreColor = 15, backColor = 1, fieldColor = 7;
  char decimalsFlag = ' ';
  std::int16_t amountDivisor = 1;
  std::array<double, 10> factors{1, 1, 1.1, 1, 1, 1, 1, 1, 1, 1};
  int nameOffset = kShopNameOffset;
  std::uint8_t filler = 0xA5;  // the bytes the closing must carry unchanged

  std::vector<std::uint8_t> Bytes() const;
};

}  // namespace fm::test
