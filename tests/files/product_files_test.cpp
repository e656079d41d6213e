/*
 * Checks the product record and the entry files that list and index products. Opening the files
 * fills their slots and the counts in the run: products and list entries are counted by whole
 * records, index entries up to the last positive one. Records are then read and written by number
 * through the open slots, and a product is written back whole, so its unnamed bytes must survive
 * decoding. The copies from the previous closing have slots and counts of their own.
 */
#include "files/product_files.h"

#include <gtest/gtest.h>

#include "files/byte_codec.h"
#include "files/slots.h"
#include "fixtures/product_builders.h"
#include "fixtures/test_run.h"

namespace fm {
namespace {

TEST(ProductRecord, DecodesEachFieldAtItsOffset) {
  std::array<std::uint8_t, ProductRecord::kLength> b{};
  // The filler runs from 0x80 to 0xE3 without repeating, so bytes that no field below covers are
  // told apart when the record is encoded again.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(0x80 + i);
  const std::string name = "AMOXICILINA 500MG 21CAPS      ";
  std::copy(name.begin(), name.end(), b.begin());
  codec::PutF64(b, 53, 12.75);
  codec::PutI16(b, 73, 21);
  // Counts and stocks are signed and may fall below zero, so they must not be read as unsigned: -3
  // would become 65533.
  codec::PutI16(b, 75, -3);
  codec::PutI16(b, 77, 300);
  codec::PutI16(b, 79, -2);
  codec::PutI16(b, 81, 32767);
  b[83] = '7';
  b[84] = 'S';
  b[99] = 'X';
  ProductRecord p = ProductRecord::Decode(b);
  EXPECT_EQ(p.Description, name);
  EXPECT_EQ(p.UnitValue, 12.75);
  EXPECT_EQ(p.Fraction, 21);
  EXPECT_EQ(p.PreviousMonthCount, -3);
  EXPECT_EQ(p.MonthCount, 300);
  EXPECT_EQ(p.Stock1, -2);
  EXPECT_EQ(p.Stock2, 32767);
  EXPECT_EQ(p.FactorCode, '7');
  EXPECT_EQ(p.ExcludedFlag, 'S');
  EXPECT_EQ(p.DeletedMark, 'X');
  EXPECT_EQ(p.Encode(), b);
}

// This is the change of month: the month's count moves to the previous month and starts again at
// zero. The order matters, since clearing first would copy the zero. Only bytes 75 to 78 may
// change.
TEST(ProductRecord, ChangingCountersTouchesOnlyTheirBytes) {
  std::array<std::uint8_t, ProductRecord::kLength> b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(37 * i + 11);
  ProductRecord p = ProductRecord::Decode(b);
  p.PreviousMonthCount = p.MonthCount;
  p.MonthCount = 0;
  auto out = p.Encode();
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i >= 75 && i < 79) continue;
    EXPECT_EQ(out[i], b[i]) << "byte " << i;
  }
  EXPECT_EQ(out[75], b[77]);
  EXPECT_EQ(out[76], b[78]);
  EXPECT_EQ(out[77], 0);
  EXPECT_EQ(out[78], 0);
}

// The search looks for the last entry above zero, so free slots before it are counted. In 5, 3, 0,
// 9, -1, 2, 17, 0, 0, 0 the last is 17, at place 7. A negative entry is free here, and with no
// positive entry the count is 0.
TEST(ProductFiles, FindUsedCountStopsAtTheLastPositiveEntry) {
  struct Case {
    const char* what;
    std::vector<std::int16_t> entries;
    std::int64_t used;
  } cases[] = {
      {"last three free", {5, 3, 0, 9, -1, 2, 17, 0, 0, 0}, 7},
      {"last negative", {4, 8, 1, 6, -5}, 4},
      {"free slots only", {0, -1, 0, -32768}, 0},
      {"empty", {}, 0},
      {"full", {1, 2, 3}, 3},
  };
  for (const auto& c : cases) {
    test::TestRun t;
    t.WriteFile("FMPRODIX.ARQ", test::EntryFile(c.entries));
    OpenSlot(t.run, slot::kProductIndex, "FMPRODIX.ARQ", 2);
    EXPECT_EQ(FindUsedCount(t.run, slot::kProductIndex), c.used) << c.what;
  }
}

// The product count drops the partial record: 25037 bytes at 100 each give 250. For the indexes,
// 2, 0, 1, -4, 0, 0 gives 3 and 9, 8, 0, 7, -1 gives 4, while the list keeps its trailing free
// slot in the count.
TEST(ProductFiles, OpenProductFilesCountsRecordsAndUsedParts) {
  test::TestRun t;
  test::Bytes products(25000 + 37, 0x41);  // 250 records and a partial one
  t.WriteFile("fmprod.arq", products);
  t.WriteFile("FMPRODRL.ARQ", test::EntryFile({3, 0, -2, 7, 0}));
  t.WriteFile("FMPRODIX.ARQ", test::EntryFile({2, 0, 1, -4, 0, 0}));
  t.WriteFile("FMDISTIX.ARQ", test::EntryFile({9, 8, 0, 7, -1}));
  OpenProductFiles(t.run);
  EXPECT_EQ(t.run.products.ProductCount, 250);
  EXPECT_EQ(t.run.products.ProductListCount, 5);  // free slots counted
  EXPECT_EQ(t.run.products.ProductIndexCount, 3);
  EXPECT_EQ(t.run.products.DistIndexCount, 4);
  for (int s : {slot::kProduct, slot::kProductList, slot::kProductIndex, slot::kDistIndex})
    EXPECT_TRUE(SlotIsOpen(t.run, s)) << s;
  EXPECT_EQ(t.ReadFile("fmprod.arq"), products);  // opened by its DOS name, untouched
}

TEST(ProductFiles, MissingFilesAreCreatedEmptyAndCountZero) {
  test::TestRun t;
  // The nines stand for an earlier open; each must be replaced by the zero of its new file.
  t.run.products.ProductCount = t.run.products.ProductListCount = t.run.products.ProductIndexCount =
      t.run.products.DistIndexCount = 9;
  OpenProductFiles(t.run);
  EXPECT_EQ(t.run.products.ProductCount, 0);
  EXPECT_EQ(t.run.products.ProductListCount, 0);
  EXPECT_EQ(t.run.products.ProductIndexCount, 0);
  EXPECT_EQ(t.run.products.DistIndexCount, 0);
  for (const char* name : {"FMPROD.ARQ", "FMPRODRL.ARQ", "FMPRODIX.ARQ", "FMDISTIX.ARQ"}) {
    ASSERT_TRUE(t.FileExists(name)) << name;
    EXPECT_TRUE(t.ReadFile(name).empty()) << name;
  }
}

// The copies are counted by the same rules, so old and new counts can be compared: -1, 4, 0, 0, 0
// gives 2, because the free slot comes before the last used one.
TEST(ProductFiles, OpenPreviousProductFilesCountsTheCopies) {
  test::TestRun t;
  t.WriteFile("FMPRODRL.ANT", test::EntryFile({3, 0, -2, 7, 0, 0}));
  t.WriteFile("FMPRODIX.ANT", test::EntryFile({2, 5, 1, 0}));
  t.WriteFile("FMDISTIX.ANT", test::EntryFile({-1, 4, 0, 0, 0}));
  OpenPreviousProductFiles(t.run);
  EXPECT_EQ(t.run.products.OldProductListCount, 6);
  EXPECT_EQ(t.run.products.OldProductIndexCount, 3);
  EXPECT_EQ(t.run.products.OldDistIndexCount, 2);
  for (int s : {slot::kProductListPrevious, slot::kProductIndexPrevious, slot::kDistIndexPrevious})
    EXPECT_TRUE(SlotIsOpen(t.run, s)) << s;
}

// Numbers start at 1, so product 2 begins at byte 100 and entry 2 at byte 2. The first product and
// the first entry must stay as they were.
TEST(ProductFiles, ProductsAndEntriesAreReadAndWrittenByNumber) {
  test::TestRun t;
  test::ProductBuilder a, b;
  b.description = "CAPTOPRIL 25MG 30CP";
  b.stock1 = 4;
  t.WriteFile("FMPROD.ARQ", test::ProductFile({a, b}));
  t.WriteFile("FMPRODIX.ARQ", test::EntryFile({2, 1}));
  OpenProductFiles(t.run);
  ProductRecord p = ReadProduct(t.run, 2);
  EXPECT_EQ(p.Description, "CAPTOPRIL 25MG 30CP           ");
  EXPECT_EQ(ReadEntry(t.run, slot::kProductIndex, 1).value, 2);
  p.MonthCount = 12;
  WriteProduct(t.run, 2, p);
  WriteEntry(t.run, slot::kProductIndex, 2, NumberEntry{-1});
  // The files are compared only after the slots are closed.
  CloseAllSlots(t.run);
  test::Bytes expected = test::ProductFile({a, b});
  auto record2 = p.Encode();
  std::copy(record2.begin(), record2.end(), expected.begin() + 100);
  EXPECT_EQ(t.ReadFile("FMPROD.ARQ"), expected);
  EXPECT_EQ(t.ReadFile("FMPRODIX.ARQ"), test::EntryFile({2, -1}));
}

}  // namespace
}  // namespace fm
