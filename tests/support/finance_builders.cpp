/*
 * Builds a financial parameter record by writing the bytes without a named field straight into
 * raw, setting the named fields and encoding both together.
 */
#include "support/finance_builders.h"

#include "files/byte_codec.h"
#include "files/finparam_files.h"

namespace fm::test {

std::vector<std::uint8_t> FinParamBuilder::Bytes() const {
  FinParamRecord r;
  // The text fills bytes 64 to 71, the value 72 to 79 and the flag byte 80, so the three adjoin
  // without overlapping.
  codec::PutText(r.raw, 64, 8, financeText);
  codec::PutF64(r.raw, 72, financeValue);
  r.raw[80] = static_cast<std::uint8_t>(financeFlag);
  r.DayCashSales = r.DayTermSalesWalkIn = r.DayTermSalesAgreement = dayValue;
  r.DayReceiptsWalkIn = r.DayReceiptsAgreement = r.DayAdjustments = dayValue;
  r.DayAgreementSalesAdjustment = dayValue;
  r.ClosedDate = closedDate;
  r.StartDate = startDate;
  auto bytes = r.Encode();
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace fm::test
