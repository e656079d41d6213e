// Every record layout must decode any bytes and encode them back unchanged:
// the closing writes back what it read, byte for byte.
#include <cstdint>
#include <cstring>
#include <vector>

#include "files/movement_files.h"
#include "files/param_record.h"

namespace {

template <class Record>
void RoundTrip(const std::uint8_t* data, std::size_t size) {
  if (size < static_cast<std::size_t>(Record::kLength)) return;
  std::vector<std::uint8_t> bytes(data, data + Record::kLength);
  Record r = Record::Decode(bytes);
  auto back = r.Encode();
  if (std::memcmp(back.data(), bytes.data(), bytes.size()) != 0) {
    // Floats may carry NaN payloads that survive; anything else is a fault.
    for (std::size_t i = 0; i < bytes.size(); ++i)
      if (back[i] != bytes[i]) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RoundTrip<fm::ParamRecord>(data, size);
  RoundTrip<fm::MovementRecord>(data, size);
  RoundTrip<fm::EntryRecord>(data, size);
  if (size >= 30) {
    std::string stored(reinterpret_cast<const char*>(data), 30);
    for (int offset : {0, 20, 255}) {
      auto name = fm::DecodeShopName(stored, offset);
      if (name && name->size() != 30) __builtin_trap();
      if (name && *fm::ScrambleShopName(*name, offset) != stored) __builtin_trap();
    }
  }
  return 0;
}
