/*
 * Turns fixed-length receivable and agreement records into structs and back, and builds the
 * agreements' codes and file names. Decode keeps a copy of the whole record in raw beside the few
 * fields it extracts, and Encode lays those fields over that copy, so bytes without a field
 * survive a read and rewrite.
 */
#include "files/receivable_files.h"

#include <algorithm>

#include "files/byte_codec.h"
#include "format/check_digit.h"

namespace fm {

using namespace codec;

static_assert(ReceivableRecord::kLength == 23);
static_assert(AgreementEntryRecord::kLength == 28);
static_assert(AgreementRecord::kLength == 133);

template <int Length>
AccountEntry<Length> AccountEntry<Length>::Decode(std::span<const std::uint8_t> b) {
  AccountEntry r;
  // The span must hold at least kLength bytes; nothing here checks it.
  std::copy(b.begin(), b.begin() + kLength, r.raw.begin());
  r.AccountCode = GetI16(b, 0);
  r.OpenMark = GetI16(b, 11);
  r.Amount = GetF64(b, 13);
  return r;
}

template <int Length>
std::array<std::uint8_t, AccountEntry<Length>::kLength> AccountEntry<Length>::Encode() const {
  auto out = raw;
  std::span<std::uint8_t> b(out);
  PutI16(b, 0, AccountCode);
  PutI16(b, 11, OpenMark);
  PutF64(b, 13, Amount);
  return out;
}

// The header declares these two lengths extern, so their code must be instantiated here.
template struct AccountEntry<23>;
template struct AccountEntry<28>;

AgreementRecord AgreementRecord::Decode(std::span<const std::uint8_t> b) {
  AgreementRecord r;
  std::copy(b.begin(), b.begin() + kLength, r.raw.begin());
  r.Balance = GetF64(b, 30);
  r.DeletedMark = static_cast<char>(b[132]);
  return r;
}

std::array<std::uint8_t, AgreementRecord::kLength> AgreementRecord::Encode() const {
  auto out = raw;
  std::span<std::uint8_t> b(out);
  PutF64(b, 30, Balance);
  b[132] = static_cast<std::uint8_t>(DeletedMark);
  return out;
}

std::string AgreementCode(std::int64_t n) {
  return AppendCheckDigit(n, 5);
}

std::string AgreementFileName(const std::string& code, const std::string& extension) {
  return "FM" + code + extension;
}

}  // namespace fm
