#include "files/param_file.h"

#include "errors/error_trap.h"
#include "files/slots.h"
#include "run.h"

namespace fm {

void LoadParameters(Run& run) {
  CloseSlot(run, slot::kParam);
  // Opening would create a missing file, and a failed start must leave no
  // file it made.
  bool exists = false;
  Guard(run, [&] { exists = run.platform.files.Exists(kParamFileName); });
  if (!exists) FatalError(run, dos::kInputPastEnd);
  OpenSlot(run, slot::kParam, kParamFileName, ParamRecord::kLength);
  LockFile(run, slot::kParam);
  // A parameter file without a whole record cannot be closed: nothing in it
  // says which day is open.
  if (SlotRecordCount(run, slot::kParam) < 1) FatalError(run, dos::kInputPastEnd);
  std::array<std::uint8_t, ParamRecord::kLength> bytes{};
  ReadRecord(run, slot::kParam, 1, bytes);
  ParamRecord record = ParamRecord::Decode(bytes);

  run.params.ForeColor = record.ForeColor;
  run.params.FieldColor = record.FieldColor;
  run.params.BackColor = record.BackColor;
  run.params.CurrentDate = record.MovementDate;
  run.params.StockValueFactor = record.StockValueFactor;
  run.params.AmountMask = record.DecimalsFlag == 'X' ? "########.##" : "###########";
  run.params.AmountDivisor = record.AmountDivisor;
  auto name = DecodeShopName(record.StoredShopName, run.params.nameOffset);
  if (!name) FatalError(run, dos::kIllegalFunctionCall);
  run.params.ShopName = *name;
  run.params.paramRecord = record;
}

void StoreParameters(Run& run) {
  auto bytes = run.params.paramRecord.Encode();
  WriteRecord(run, slot::kParam, 1, bytes);
}

}  // namespace fm
