// The product master file and its three companion files of 2-byte entries.
//
// FMPROD.ARQ, one ProductRecord of 100 bytes per product; the record number
// is the product's number:
//
//   offset width  field
//      0    30    Description (text)
//     30    23    (other programs)
//     53     8    UnitValue, double: one unit's value for the stock valuation
//     61    12    (other programs)
//     73     2    Fraction            75 2 PreviousMonthCount
//     77     2    MonthCount          79 2 Stock1            81 2 Stock2
//     83     1    FactorCode, "0".."9" picks a StockValueFactor (else 0)
//     84     1    ExcludedFlag, "S": out of the inventory and the valuation
//     85    14    (other programs)
//     99     1    DeletedMark, "X": deleted, out of the valuation
//
// FMPRODIX.ARQ (the product index), FMDISTIX.ARQ and FMPRODRL.ARQ (the
// product list), and their .ANT copies, hold one NumberEntry of 2 bytes per
// position: a product number, or 0 or below for a free slot. The used part of
// an index runs from position 1 to its last positive entry.
//
// Every byte the closing does not interpret is kept and written back as read.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace fm {

struct Run;

// The record counts the product files were opened with, now and (".ANT",
// in the month-end rebuild) before.
struct ProductCounts {
  std::int64_t ProductCount = 0, ProductListCount = 0, ProductIndexCount = 0, DistIndexCount = 0;
  std::int64_t OldProductListCount = 0, OldProductIndexCount = 0, OldDistIndexCount = 0;
};

inline constexpr const char* kProductFileName = "FMPROD.ARQ";
inline constexpr const char* kProductIndexFileName = "FMPRODIX.ARQ";
inline constexpr const char* kDistIndexFileName = "FMDISTIX.ARQ";
inline constexpr const char* kProductListFileName = "FMPRODRL.ARQ";
inline constexpr const char* kProductIndexPreviousFileName = "FMPRODIX.ANT";
inline constexpr const char* kDistIndexPreviousFileName = "FMDISTIX.ANT";
inline constexpr const char* kProductListPreviousFileName = "FMPRODRL.ANT";

struct ProductRecord {
  static constexpr int kLength = 100;

  std::array<std::uint8_t, kLength> raw{};  // the record as read
  std::string Description;                  // 30 characters
  double UnitValue = 0;
  std::int16_t Fraction = 0;
  std::int16_t PreviousMonthCount = 0;
  std::int16_t MonthCount = 0;
  std::int16_t Stock1 = 0;
  std::int16_t Stock2 = 0;
  char FactorCode = ' ';
  char ExcludedFlag = ' ';
  char DeletedMark = ' ';

  static ProductRecord Decode(std::span<const std::uint8_t> bytes);
  std::array<std::uint8_t, kLength> Encode() const;
};

// One position of an index or list file.
struct NumberEntry {
  static constexpr int kLength = 2;

  std::int16_t value = 0;  // a product number; 0 or below marks a free slot

  static NumberEntry Decode(std::span<const std::uint8_t> bytes);
  std::array<std::uint8_t, kLength> Encode() const;
};

// Opens FMPROD.ARQ (slot 2), FMPRODRL.ARQ (12), FMPRODIX.ARQ (3) and
// FMDISTIX.ARQ (19) shared, in that order, creating missing ones empty. Sets
// ProductCount and ProductListCount to their record counts, ProductIndexCount
// and DistIndexCount to the used counts of the two indexes.
void OpenProductFiles(Run& run);
// Opens FMPRODRL.ANT (16), FMPRODIX.ANT (18) and FMDISTIX.ANT (20) shared;
// sets OldProductListCount to the record count of the first, and
// OldProductIndexCount and OldDistIndexCount to the used counts of the others.
void OpenPreviousProductFiles(Run& run);

// The used count of the entry file open in `slot`: the position of its last
// entry above 0, or 0 when it has none. Reads from the end backwards, so it
// costs the free tail plus one read.
std::int64_t FindUsedCount(Run& run, int slot);

// Single records by number, through the error trap; a record beyond the end
// of a file reads as zeros.
ProductRecord ReadProduct(Run& run, std::int64_t number);
void WriteProduct(Run& run, std::int64_t number, const ProductRecord& product);
NumberEntry ReadEntry(Run& run, int slot, std::int64_t position);
void WriteEntry(Run& run, int slot, std::int64_t position, NumberEntry entry);

}  // namespace fm
