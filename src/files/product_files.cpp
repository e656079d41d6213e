/*
 * Opens the product master and its entry files, finds how much of each is in use, and reads and
 * writes their single records. Opening comes first: it fills the slots that the record functions
 * work on and sets the counts in the run. Products always go through their own slot, while the
 * entry functions take the slot as an argument and so serve the lists, the indexes and their
 * previous copies alike. A product carries its raw bytes along from reading to writing.
 */
#include "files/product_files.h"

#include <algorithm>

#include "files/byte_codec.h"
#include "files/slots.h"
#include "run.h"

namespace fm {

using namespace codec;

// The last field, DeletedMark, is the record's last byte.
static_assert(ProductRecord::kLength == 99 + 1);
// An entry is one 16-bit number and nothing else, so encoding fills it completely and no raw copy
// is needed, unlike a product.
static_assert(NumberEntry::kLength == sizeof(std::int16_t));

ProductRecord ProductRecord::Decode(std::span<const std::uint8_t> b) {
  ProductRecord r;
  std::copy(b.begin(), b.begin() + kLength, r.raw.begin());
  r.Description = GetText(b, 0, 30);
  r.UnitValue = GetF64(b, 53);
  r.Fraction = GetI16(b, 73);
  r.PreviousMonthCount = GetI16(b, 75);
  r.MonthCount = GetI16(b, 77);
  r.Stock1 = GetI16(b, 79);
  r.Stock2 = GetI16(b, 81);
  r.FactorCode = static_cast<char>(b[83]);
  r.ExcludedFlag = static_cast<char>(b[84]);
  r.DeletedMark = static_cast<char>(b[99]);
  return r;
}

std::array<std::uint8_t, ProductRecord::kLength> ProductRecord::Encode() const {
  // Starts from the bytes as read, so the other programs' fields survive. A record built from
  // nothing, and not decoded from the file, would write zeros over them.
  auto out = raw;
  std::span<std::uint8_t> b(out);
  PutText(b, 0, 30, Description);
  PutF64(b, 53, UnitValue);
  PutI16(b, 73, Fraction);
  PutI16(b, 75, PreviousMonthCount);
  PutI16(b, 77, MonthCount);
  PutI16(b, 79, Stock1);
  PutI16(b, 81, Stock2);
  b[83] = static_cast<std::uint8_t>(FactorCode);
  b[84] = static_cast<std::uint8_t>(ExcludedFlag);
  b[99] = static_cast<std::uint8_t>(DeletedMark);
  return out;
}

NumberEntry NumberEntry::Decode(std::span<const std::uint8_t> b) {
  return {GetI16(b, 0)};
}

std::array<std::uint8_t, NumberEntry::kLength> NumberEntry::Encode() const {
  std::array<std::uint8_t, kLength> out{};
  PutI16(out, 0, value);
  return out;
}

void OpenProductFiles(Run& run) {
  OpenSlot(run, slot::kProduct, kProductFileName, ProductRecord::kLength);
  OpenSlot(run, slot::kProductList, kProductListFileName, NumberEntry::kLength);
  OpenSlot(run, slot::kProductIndex, kProductIndexFileName, NumberEntry::kLength);
  OpenSlot(run, slot::kDistIndex, kDistIndexFileName, NumberEntry::kLength);
  run.products.ProductCount = SlotRecordCount(run, slot::kProduct);
  // The list is measured by its record count, free entries included, whereas the two indexes below
  // stop at their last positive entry.
  run.products.ProductListCount = SlotRecordCount(run, slot::kProductList);
  run.products.ProductIndexCount = FindUsedCount(run, slot::kProductIndex);
  run.products.DistIndexCount = FindUsedCount(run, slot::kDistIndex);
  if (run.products.ProductCount == 0)
    NoteEmptyFile(run, slot::kProduct, event::EmptyFileMeans::NoProducts);
}

void OpenPreviousProductFiles(Run& run) {
  OpenSlot(run, slot::kProductListPrevious, kProductListPreviousFileName, NumberEntry::kLength);
  OpenSlot(run, slot::kProductIndexPrevious, kProductIndexPreviousFileName, NumberEntry::kLength);
  OpenSlot(run, slot::kDistIndexPrevious, kDistIndexPreviousFileName, NumberEntry::kLength);
  // Counted in the same way as the current files, so the old and new counts can be compared like
  // for like.
  run.products.OldProductListCount = SlotRecordCount(run, slot::kProductListPrevious);
  run.products.OldProductIndexCount = FindUsedCount(run, slot::kProductIndexPrevious);
  run.products.OldDistIndexCount = FindUsedCount(run, slot::kDistIndexPrevious);
}

// Entries 5, 0, 9, 0, 0 give 3 after three reads. The free slot at position 2 lies inside the used
// part, so whoever walks the positions up to this count must still expect entries of 0 or below.
std::int64_t FindUsedCount(Run& run, int slot) {
  for (std::int64_t position = SlotRecordCount(run, slot); position >= 1; --position)
    if (ReadEntry(run, slot, position).value > 0) return position;
  return 0;
}

// A number past the end gives a product of zeros and not an error, its marks being zero bytes and
// not spaces.
ProductRecord ReadProduct(Run& run, std::int64_t number) {
  std::array<std::uint8_t, ProductRecord::kLength> bytes{};
  ReadRecord(run, slot::kProduct, number, bytes);
  return ProductRecord::Decode(bytes);
}

// Writes all 100 bytes, so `product` should come from ReadProduct with its fields changed, keeping
// the raw bytes that belong to the same number.
void WriteProduct(Run& run, std::int64_t number, const ProductRecord& product) {
  WriteRecord(run, slot::kProduct, number, product.Encode());
}

NumberEntry ReadEntry(Run& run, int slot, std::int64_t position) {
  std::array<std::uint8_t, NumberEntry::kLength> bytes{};
  ReadRecord(run, slot, position, bytes);
  return NumberEntry::Decode(bytes);
}

// Writing a value above 0 beyond the last used entry moves the used count, but the counts kept in
// the run stay as they were set at opening.
void WriteEntry(Run& run, int slot, std::int64_t position, NumberEntry entry) {
  WriteRecord(run, slot, position, entry.Encode());
}

}  // namespace fm
