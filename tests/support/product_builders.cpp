/*
 * Builds product records and the bytes of product and entry files for tests, joining encoded
 * records in the order given with nothing between them.
 */
#include "support/product_builders.h"

namespace fm::test {

ProductRecord ProductBuilder::Record() const {
  std::array<std::uint8_t, ProductRecord::kLength> raw;
  // The pattern wraps at 256: a filler of 250 gives 4 at index 10.
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(filler + i);
  ProductRecord r = ProductRecord::Decode(raw);
  r.Description = description;
  // Pads with blanks or cuts to exactly 30 characters.
  r.Description.resize(30, ' ');
  r.UnitValue = unitValue;
  r.Fraction = fraction;
  r.PreviousMonthCount = previousMonthCount;
  r.MonthCount = monthCount;
  r.Stock1 = stock1;
  r.Stock2 = stock2;
  r.FactorCode = factorCode;
  r.ExcludedFlag = excludedFlag;
  r.DeletedMark = deletedMark;
  // Comes last, so that raw reflects the fields assigned above.
  r.raw = r.Encode();
  return r;
}

std::vector<std::uint8_t> ProductFile(const std::vector<ProductBuilder>& products) {
  std::vector<std::uint8_t> bytes;
  for (const auto& p : products) {
    auto record = p.Record().Encode();
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

std::vector<std::uint8_t> EntryFile(const std::vector<std::int16_t>& values) {
  std::vector<std::uint8_t> bytes;
  for (std::int16_t v : values) {
    auto entry = NumberEntry{v}.Encode();
    bytes.insert(bytes.end(), entry.begin(), entry.end());
  }
  return bytes;
}

std::vector<std::uint8_t> EntryFile(std::initializer_list<std::int16_t> values) {
  // The explicit vector selects the other overload; passing `values` itself would call this one
  // again without end.
  return EntryFile(std::vector<std::int16_t>(values));
}

}  // namespace fm::test
