#include "files/param_file.h"

#include "errors/error_trap.h"
#include "files/slots.h"

namespace fm {

void LoadParameters(Run& run) {
  CloseSlot(run, slot::kParam);
  OpenSlot(run, slot::kParam, kParamFileName, ParamRecord::kLength);
  LockFile(run, slot::kParam);
  // A parameter file without a whole record cannot be closed: nothing in it
  // says which day is open.
  if (SlotRecordCount(run, slot::kParam) < 1) FatalError(run, dos::kInputPastEnd);
  std::array<std::uint8_t, ParamRecord::kLength> bytes{};
  ReadRecord(run, slot::kParam, 1, bytes);
  ParamRecord record = ParamRecord::Decode(bytes);

  run.ForeColor = record.ForeColor;
  run.FieldColor = record.FieldColor;
  run.BackColor = record.BackColor;
  run.CurrentDate = record.MovementDate;
  run.StockValueFactor = record.StockValueFactor;
  run.AmountMask = record.DecimalsFlag == 'X' ? "########.##" : "###########";
  run.AmountDivisor = record.AmountDivisor;
  auto name = DecodeShopName(record.StoredShopName, run.nameOffset);
  if (!name) FatalError(run, dos::kIllegalFunctionCall);
  run.ShopName = *name;
  run.paramRecord = record;
}

void StoreParameters(Run& run) {
  auto bytes = run.paramRecord.Encode();
  WriteRecord(run, slot::kParam, 1, bytes);
}

}  // namespace fm
