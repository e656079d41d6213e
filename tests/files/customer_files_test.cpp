/*
 * Checks the salesperson, customer and history files through a run whose files the fixture
 * supplies. Opening a file fills a slot and, for most of them, a count in the run; later reads and
 * writes go through that slot, so the open must come first. Where a test inspects what was
 * written, it closes the slots before reading the file back. Customer numbers may be stored as
 * negatives, which is why their used count differs from the one for products.
 */
#include "files/customer_files.h"

#include <gtest/gtest.h>

#include "files/byte_codec.h"
#include "files/product_files.h"
#include "files/slots.h"
#include "fixtures/customer_builders.h"
#include "fixtures/product_builders.h"
#include "fixtures/test_run.h"
#include "format/check_digit.h"

namespace fm {
namespace {

// The record is 40 doubles, 320 bytes, in groups of ten starting at bytes 0, 80, 160 and 240. No
// two values are equal, so a swapped group or a shifted index shows.
TEST(SalespersonMonthRecord, DecodesTheFourGroupsAtTheirOffsets) {
  std::array<std::uint8_t, SalespersonMonthRecord::kLength> b{};
  for (int k = 0; k < 40; ++k) codec::PutF64(b, 8 * k, 1000.5 + k);
  SalespersonMonthRecord r = SalespersonMonthRecord::Decode(b);
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(r.Current1[k], 1000.5 + k) << k;
    EXPECT_EQ(r.Current2[k], 1010.5 + k) << k;
    EXPECT_EQ(r.Previous1[k], 1020.5 + k) << k;
    EXPECT_EQ(r.Previous2[k], 1030.5 + k) << k;
  }
  EXPECT_EQ(r.Encode(), b);
}

// A record takes 21 bytes and a partial one at the end is not counted: 62 bytes hold two whole
// records and 20 bytes none.
TEST(SalespersonFiles, CountIsTheWholeRecordsOfFmvended) {
  struct Case {
    std::size_t bytes;
    std::int64_t count;
  } cases[] = {{63, 3}, {62, 2}, {20, 0}, {0, 0}};
  for (const auto& c : cases) {
    test::TestRun t;
    t.WriteFile("FMVENDED.ARQ", test::Bytes(c.bytes, 0x41));
    // A count left over from before must be replaced, even by zero.
    t.run.customers.SalespersonCount = 99;
    OpenSalespersonFile(t.run);
    EXPECT_EQ(t.run.customers.SalespersonCount, c.count) << c.bytes << " bytes";
    EXPECT_TRUE(SlotIsOpen(t.run, slot::kSalespersons));
  }
}

TEST(SalespersonFiles, MonthFileIsNamedByTheCodeWithCheckDigit) {
  struct Case {
    std::int64_t n;
    const char* name;
  } cases[] = {{1, "FM00019V.ARQ"}, {2, "FM00027V.ARQ"}, {3, "FM00035V.ARQ"}, {14, "FM00141V.ARQ"}};
  for (const auto& c : cases)
    EXPECT_EQ(SalespersonMonthFileName(AppendCheckDigit(c.n, 5)), c.name) << c.n;
}

// Reading past the end is no error and gives a record of zeros, so callers need not check the
// file's length first.
TEST(SalespersonFiles, MonthRecordsPastTheEndReadAsZeros) {
  test::TestRun t;
  t.WriteFile("FM00019V.ARQ", test::MonthFile({test::MonthRecord(1), test::MonthRecord(50)}));
  OpenSalespersonMonthFile(t.run, "00019");
  EXPECT_EQ(ReadSalespersonMonth(t.run, 2).Previous2[9], 89);
  SalespersonMonthRecord beyond = ReadSalespersonMonth(t.run, 3);
  EXPECT_EQ(beyond.Encode(), SalespersonMonthRecord{}.Encode());
  // Writing record 31 to a file of two lengthens it to 31 whole records, so a day can be written
  // without first filling the days before it.
  WriteSalespersonMonth(t.run, 31, test::MonthRecord(7));
  CloseAllSlots(t.run);
  EXPECT_EQ(t.ReadFile("FM00019V.ARQ").size(), 31u * 320u);
}

TEST(SalespersonFiles, MissingMonthFileIsCreatedEmpty) {
  test::TestRun t;
  OpenSalespersonMonthFile(t.run, "00027");
  EXPECT_TRUE(SlotIsOpen(t.run, slot::kSalespersonMonth));
  ASSERT_TRUE(t.FileExists("FM00027V.ARQ"));
  EXPECT_TRUE(t.ReadFile("FM00027V.ARQ").empty());
}

// Both counts give the position of the last used entry, not how many are used, but they differ on
// what is used. For 8, 3, 5, 0, -3 the customer count is 5, since -3 decodes to 32503; the product
// count tests the raw value, passes over -3 and stops at 3.
TEST(CustomerFiles, UsedCountTestsTheDecodedValue) {
  struct Case {
    const char* what;
    std::vector<std::int16_t> entries;
    std::int64_t customer, product;  // the same entries as a product index
  } cases[] = {
      {"ending 5, 0, 0", {8, 3, 5, 0, 0}, 3, 3},
      {"ending -3", {8, 3, 5, 0, -3}, 5, 3},
      {"negative inside", {4, 0, -7, 0, 0}, 3, 1},
      {"only negatives", {-1, -32768}, 2, 0},
      {"only zeros", {0, 0, 0}, 0, 0},
      {"empty", {}, 0, 0},
  };
  for (const auto& c : cases) {
    test::TestRun t;
    t.WriteFile("FMCLINDX.ANT", test::EntryFile(c.entries));
    // The record length is 2 bytes, so each 16-bit entry is one record.
    OpenSlot(t.run, slot::kCustomerIndexPrevious, "FMCLINDX.ANT", 2);
    EXPECT_EQ(FindUsedCustomerCount(t.run, slot::kCustomerIndexPrevious), c.customer) << c.what;
    EXPECT_EQ(FindUsedCount(t.run, slot::kCustomerIndexPrevious), c.product) << c.what;
  }
}

// The list is counted by its records and the index by its last used entry: 4, 0, -7, 0, 0 gives 3,
// because -7 is a customer number and the zero before it lies inside the used part.
TEST(CustomerFiles, OpenPreviousCustomerFilesCountsTheCopies) {
  test::TestRun t;
  t.WriteFile("fmclirl.ant", test::EntryFile({5, 0, -2, 0, 9, 0}));
  t.WriteFile("FMCLINDX.ANT", test::EntryFile({4, 0, -7, 0, 0}));
  OpenPreviousCustomerFiles(t.run);
  EXPECT_EQ(t.run.customers.OldCustomerListCount, 6);  // free slots counted
  EXPECT_EQ(t.run.customers.OldCustomerIndexCount, 3);
  EXPECT_TRUE(SlotIsOpen(t.run, slot::kCustomerListPrevious));
  EXPECT_TRUE(SlotIsOpen(t.run, slot::kCustomerIndexPrevious));
}

TEST(CustomerFiles, MissingFilesAreCreatedEmptyAndCountZero) {
  test::TestRun t;
  // Counts that are not zero beforehand show that opening an empty file sets them.
  t.run.customers.OldCustomerListCount = t.run.customers.OldCustomerIndexCount = 9;
  OpenPreviousCustomerFiles(t.run);
  OpenCustomerFiles(t.run);
  EXPECT_EQ(t.run.customers.OldCustomerListCount, 0);
  EXPECT_EQ(t.run.customers.OldCustomerIndexCount, 0);
  for (int s : {slot::kCustomerList, slot::kCustomerIndex}) EXPECT_TRUE(SlotIsOpen(t.run, s)) << s;
  for (const char* name : {"FMCLIRL.ARQ", "FMCLINDX.ARQ", "FMCLIRL.ANT", "FMCLINDX.ANT"}) {
    ASSERT_TRUE(t.FileExists(name)) << name;
    EXPECT_TRUE(t.ReadFile(name).empty()) << name;
  }
}

// The oldest history is overwritten by the previous one, and that by the running one. The order
// matters: moving the running one first would lose the previous one before it was copied back. A
// missing file counts as empty, so both targets exist afterwards even when nothing was there.
TEST(HistoryFiles, RotationMovesEachHistoryOnePlaceBack) {
  struct Case {
    const char* what;
    const char *running, *previous, *oldest;  // nullptr: missing
    std::string afterPrevious, afterOldest;
  } cases[] = {
      {"all three present", "MAR", "FEV", "JAN", "MAR", "FEV"},
      {"none present", nullptr, nullptr, nullptr, "", ""},
      {"only the running one", "MAR", nullptr, nullptr, "MAR", ""},
      {"no running one", nullptr, "FEV", "JAN", "", "FEV"},
  };
  for (const auto& c : cases) {
    test::TestRun t;
    auto put = [&](const char* name, const char* text) {
      if (text) t.WriteFile(name, test::Bytes(text, text + std::string(text).size()));
    };
    put("fmhistnm.arq", c.running);
    put("fmhistum.arq", c.previous);
    put("fmhistum.xxx", c.oldest);
    RotateHistoryFiles(t.run);
    EXPECT_FALSE(t.FileExists("fmhistnm.arq")) << c.what;
    ASSERT_TRUE(t.FileExists("fmhistum.arq")) << c.what;
    ASSERT_TRUE(t.FileExists("fmhistum.xxx")) << c.what;
    auto text = [&](const char* name) {
      auto b = t.ReadFile(name);
      return std::string(b.begin(), b.end());
    };
    EXPECT_EQ(text("fmhistum.arq"), c.afterPrevious) << c.what;
    EXPECT_EQ(text("fmhistum.xxx"), c.afterOldest) << c.what;
    // The history slot must end closed, so that the next open starts a new running file.
    EXPECT_FALSE(SlotIsOpen(t.run, slot::kHistory)) << c.what;
  }
}

}  // namespace
}  // namespace fm
