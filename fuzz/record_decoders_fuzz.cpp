// Every record layout must decode any bytes and encode them back unchanged:
// the closing writes back what it read, byte for byte. The codes and names
// derived from stored numbers must keep their fixed widths whatever the
// number.
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "closing/frontend_queue.h"
#include "files/customer_files.h"
#include "files/finparam_files.h"
#include "files/movement_files.h"
#include "files/param_record.h"
#include "files/product_files.h"
#include "files/receivable_files.h"
#include "files/stored_number.h"

namespace {

template <class Record>
void RoundTrip(const std::uint8_t* data, std::size_t size) {
  if (size < static_cast<std::size_t>(Record::kLength)) return;
  std::vector<std::uint8_t> bytes(data, data + Record::kLength);
  Record r =
      Record::Decode(std::span<const std::uint8_t, Record::kLength>(bytes.data(), Record::kLength));
  auto back = r.Encode();
  // NaN payloads included: a record that changes any byte loses data.
  if (std::memcmp(back.data(), bytes.data(), bytes.size()) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RoundTrip<fm::ParamRecord>(data, size);
  RoundTrip<fm::MovementRecord>(data, size);
  RoundTrip<fm::EntryRecord>(data, size);
  RoundTrip<fm::ReceivableRecord>(data, size);
  RoundTrip<fm::AgreementEntryRecord>(data, size);
  RoundTrip<fm::AgreementRecord>(data, size);
  RoundTrip<fm::ProductRecord>(data, size);
  RoundTrip<fm::NumberEntry>(data, size);
  RoundTrip<fm::FinParamRecord>(data, size);
  RoundTrip<fm::FinMonthRecord>(data, size);
  RoundTrip<fm::SaleQueueRecord>(data, size);
  RoundTrip<fm::SalespersonMonthRecord>(data, size);
  if (size >= 30) {
    std::string stored(reinterpret_cast<const char*>(data), 30);
    for (int offset : {0, 20, 255}) {
      auto name = fm::DecodeShopName(stored, offset);
      if (name && name->size() != 30) __builtin_trap();
      if (name && *fm::ScrambleShopName(*name, offset) != stored) __builtin_trap();
    }
  }
  if (size >= 2) {
    std::int16_t stored;
    std::memcpy(&stored, data, 2);
    const double code = fm::DecodeStoredNumber(stored);
    if (!(code >= 0 && code <= 65268)) __builtin_trap();
    const std::string agreement = fm::AgreementCode(static_cast<std::int64_t>(code));
    if (agreement.size() != 5) __builtin_trap();
    if (fm::AgreementFileName(agreement, ".ARQ").size() != 11) __builtin_trap();
  }
  return 0;
}
