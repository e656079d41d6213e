/*
 * Joins encoded records into file images for the report tests, and gives a run the fixed fields
 * those tests start from.
 */
#include "support/report_fixtures.h"

#include "closing/closing_sequence.h"

namespace fm::test {

namespace {
template <class Record>
Bytes Concatenated(const std::vector<Record>& records) {
  Bytes bytes;
  for (const Record& r : records) {
    auto encoded = r.Encode();
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
  }
  return bytes;
}
}  // namespace

Bytes MovementFileBytes(const std::vector<MovementRecord>& records) {
  return Concatenated(records);
}
Bytes EntryFileBytes(const std::vector<EntryRecord>& records) {
  return Concatenated(records);
}

void PrepareReports(Run& run) {
  run.ShopName = "FARMACIA SAO JOSE";
  run.CurrentDate = "15/03/98";
  run.AmountDivisor = 1;
  run.AmountMask = "###########";
  FillClassLabels(run);
  // Assigning replaces whatever the buffer held with 163 value-initialised cells, so a run
  // prepared again starts from the same state.
  run.CiBuffer.assign(163, CiCell{});
  run.CiCount = 0;
}

}  // namespace fm::test
