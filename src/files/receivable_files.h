// The accounts receivable: the walk-in customers' open entries (FMCRAVUL.ARQ,
// the day's new ones in FMVPRAVU.AMV), the agreements (FMCONV.ARQ) and, per
// agreement, its entry file and day's movement file named after its code.
//
// ReceivableRecord, 23 bytes (FMCRAVUL.ARQ/.ANT, FMVPRAVU.AMV):
//   offset width  field
//      0     2    AccountCode, a stored number (see stored_number.h)
//      2     9    (carried unchanged)
//     11     2    OpenMark, > 0 open; 0 or negative closed
//     13     8    Amount, double
//     21     2    (carried unchanged)
// AgreementEntryRecord, 28 bytes: bytes 0 to 22 as ReceivableRecord, then
//     23     5    (carried unchanged)
// AgreementRecord, 133 bytes (FMCONV.ARQ, record number = agreement number):
//      0    30    (carried unchanged)
//     30     8    Balance, double
//     38    94    (carried unchanged)
//    132     1    DeletedMark, "X" deleted, anything else live
//
// Every byte the closing does not interpret is kept and written back as read.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace fm {

inline constexpr const char* kWalkInEntriesBase = "FMCRAVUL";
inline constexpr const char* kWalkInMovementFileName = "FMVPRAVU.AMV";
inline constexpr const char* kAgreementsFileName = "FMCONV.ARQ";

// An open or closed credit entry; the agreement entry adds five carried bytes.
template <int Length>
struct AccountEntry {
  static constexpr int kLength = Length;

  std::array<std::uint8_t, kLength> raw{};  // the record as read
  std::int16_t AccountCode = 0;
  std::int16_t OpenMark = 0;
  double Amount = 0;

  bool IsOpen() const { return OpenMark > 0; }
  static AccountEntry Decode(std::span<const std::uint8_t> bytes);
  std::array<std::uint8_t, kLength> Encode() const;
};

using ReceivableRecord = AccountEntry<23>;
using AgreementEntryRecord = AccountEntry<28>;
extern template struct AccountEntry<23>;
extern template struct AccountEntry<28>;

struct AgreementRecord {
  static constexpr int kLength = 133;

  std::array<std::uint8_t, kLength> raw{};
  double Balance = 0;
  char DeletedMark = ' ';

  bool IsDeleted() const { return DeletedMark == 'X'; }
  static AgreementRecord Decode(std::span<const std::uint8_t> bytes);
  std::array<std::uint8_t, kLength> Encode() const;
};

// The five-character code of agreement n: the last four digits of n and a
// check digit, so agreement 1 is "00019" and so is agreement 10001.
std::string AgreementCode(std::int64_t n);
// "FM" + code + extension (".ARQ", ".AMV" or ".ANT").
std::string AgreementFileName(const std::string& code, const std::string& extension);

}  // namespace fm
