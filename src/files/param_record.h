// ParamRecord: the single 500-byte record of FMPARAM.ARQ.
//
//   offset width  field
//      0     2    (not interpreted)
//      2    30    ShopName, each character scrambled (see DecodeShopName)
//     32    49    (not interpreted)
//     81     8    MovementDate, dd/mm/yy
//     89    80    (not interpreted)
//    169    80    StockValueFactor 0..9, 10 doubles
//    249    67    (not interpreted)
//    316     2    ForeColor      318 2 FieldColor      320 2 BackColor
//    322    10    (not interpreted)
//    332     1    DecimalsFlag, "X": amounts with two decimals
//    333   144    (not interpreted)
//    477     2    AmountDivisor
//    479    21    (not interpreted)
//
// Every byte the closing does not interpret is kept and written back as read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace fm {

struct ParamRecord {
  static constexpr int kLength = 500;

  std::array<std::uint8_t, kLength> raw{};  // the record as read
  std::string StoredShopName;               // 30 scrambled bytes
  std::string MovementDate;                 // 8 characters
  std::array<double, 10> StockValueFactor{};
  std::int16_t ForeColor = 0, FieldColor = 0, BackColor = 0;
  char DecimalsFlag = ' ';
  std::int16_t AmountDivisor = 0;

  static ParamRecord Decode(std::span<const std::uint8_t> bytes);
  std::array<std::uint8_t, kLength> Encode() const;
};

// The shop name: the character at position p (from 1) is stored as its code
// plus `offset` plus p. nullopt when a decoded code falls outside 0..255.
std::optional<std::string> DecodeShopName(const std::string& stored, int offset);
// The stored form of a name (padded with spaces to 30); nullopt when a code
// would not fit a byte.
std::optional<std::string> ScrambleShopName(const std::string& name, int offset);

}  // namespace fm
