/*
 * Converts the parameter record between its 500 bytes and its fields, and the shop name between
 * its stored and its readable form. Decoding keeps the whole record beside the fields, and
 * encoding lays the fields over that copy, so a changed date can be written back without
 * disturbing the rest.
 */
#include "files/param_record.h"

#include "files/byte_codec.h"

namespace fm {

using namespace codec;

ParamRecord ParamRecord::Decode(std::span<const std::uint8_t> b) {
  ParamRecord r;
  // The caller must pass at least 500 bytes; the length is not checked here.
  std::copy(b.begin(), b.begin() + kLength, r.raw.begin());
  r.StoredShopName = GetText(b, 2, 30);
  r.MovementDate = GetText(b, 81, 8);
  for (int i = 0; i < 10; ++i) r.StockValueFactor[i] = GetF64(b, 169 + 8 * i);
  r.ForeColor = GetI16(b, 316);
  r.FieldColor = GetI16(b, 318);
  r.BackColor = GetI16(b, 320);
  r.DecimalsFlag = static_cast<char>(b[332]);
  r.AmountDivisor = GetI16(b, 477);
  return r;
}

std::array<std::uint8_t, ParamRecord::kLength> ParamRecord::Encode() const {
  auto out = raw;
  std::span<std::uint8_t> b(out);
  PutText(b, 2, 30, StoredShopName);
  PutText(b, 81, 8, MovementDate);
  for (int i = 0; i < 10; ++i) PutF64(b, 169 + 8 * i, StockValueFactor[i]);
  PutI16(b, 316, ForeColor);
  PutI16(b, 318, FieldColor);
  PutI16(b, 320, BackColor);
  b[332] = static_cast<std::uint8_t>(DecimalsFlag);
  PutI16(b, 477, AmountDivisor);
  return out;
}

// With offset 20, a stored 86 at position 1 gives 86 - 20 - 1 = 65, "A". Positions past the end of
// `stored` count as spaces, and from position 13 on a space decodes below 0 (32 - 20 - 13 = -1),
// which refuses the whole name.
std::optional<std::string> DecodeShopName(const std::string& stored, int offset) {
  std::string name;
  for (std::size_t i = 0; i < 30; ++i) {
    int c = i < stored.size() ? static_cast<std::uint8_t>(stored[i]) : ' ';
    int decoded = c - offset - static_cast<int>(i + 1);
    if (decoded < 0 || decoded > 255) return std::nullopt;
    name.push_back(static_cast<char>(decoded));
  }
  return name;
}

std::optional<std::string> ScrambleShopName(const std::string& name, int offset) {
  std::string stored;
  for (std::size_t i = 0; i < 30; ++i) {
    // Through an unsigned byte, or an accented letter could come out negative where char is
    // signed.
    int c = i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ';
    int code = c + offset + static_cast<int>(i + 1);
    if (code < 0 || code > 255) return std::nullopt;
    stored.push_back(static_cast<char>(code));
  }
  return stored;
}

}  // namespace fm
