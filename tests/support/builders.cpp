/*
 * Builds the bytes of a parameter record by laying the chosen fields over a patterned buffer,
 * using the record's own Decode and Encode.
 */
#include "support/builders.h"

#include <stdexcept>

namespace fm::test {

std::vector<std::uint8_t> ParamBuilder::Bytes() const {
  std::array<std::uint8_t, ParamRecord::kLength> raw;
  // The pattern wraps at 256: with the default filler 165, byte 91 becomes 0.
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(filler + i);
  ParamRecord r = ParamRecord::Decode(raw);
  auto stored = ScrambleShopName(shopName, nameOffset);
  if (!stored) throw std::runtime_error("shop name does not scramble");
  r.StoredShopName = *stored;
  r.MovementDate = movementDate;
  r.ForeColor = foreColor;
  r.BackColor = backColor;
  r.FieldColor = fieldColor;
  r.DecimalsFlag = decimalsFlag;
  r.AmountDivisor = amountDivisor;
  r.StockValueFactor = factors;
  auto bytes = r.Encode();
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace fm::test
