/*
 * Checks the two single-record finance files, first as bytes and then as files on disk. Decode and
 * Encode must agree byte for byte, including bytes that no field names, because a record is read,
 * changed and written back whole. Opening a file creates its first record when there is none and
 * leaves an existing one alone. That first write respects another PC's lock, and the tests close
 * the slots before they compare most files.
 */
#include "files/finparam_files.h"

#include <gtest/gtest.h>

#include "files/byte_codec.h"
#include "files/slots.h"
#include "fixtures/finance_builders.h"
#include "fixtures/test_run.h"

namespace fm {
namespace {

std::string Text(const test::Bytes& b, std::size_t at, std::size_t width) {
  return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + width));
}

// Bytes of every value, so that a field read or written at a wrong offset or
// a byte dropped shows.
template <std::size_t N>
std::array<std::uint8_t, N> Pattern() {
  std::array<std::uint8_t, N> b{};
  // Since 37 is odd, the values repeat only after 256 bytes, so within these records no two bytes
  // are equal.
  for (std::size_t i = 0; i < N; ++i) b[i] = static_cast<std::uint8_t>(37 * i + 11);
  return b;
}

// The last double starts at byte 81, right after the 17 bytes from 64 to 80 that this test does
// not set. Those must come back as they were read, not blanked or zeroed.
TEST(FinParamRecord, FieldsLieAtTheirOffsetsAndOtherBytesAreKept) {
  auto original = Pattern<FinParamRecord::kLength>();
  EXPECT_EQ(FinParamRecord::Decode(original).Encode(), original);

  FinParamRecord r = FinParamRecord::Decode(original);
  r.DayCashSales = 1;
  r.DayTermSalesWalkIn = 2;
  r.DayTermSalesAgreement = 3;
  r.DayReceiptsWalkIn = 4;
  r.DayReceiptsAgreement = 5;
  r.DayAdjustments = 6;
  r.ClosedDate = "14/05/99";
  r.StartDate = "01/01/99";
  r.DayAgreementSalesAdjustment = 7;
  auto out = r.Encode();
  struct Case {
    std::size_t offset;
    double value;
  } doubles[] = {{0, 1}, {8, 2}, {16, 3}, {24, 4}, {32, 5}, {40, 6}, {81, 7}};
  for (auto c : doubles) EXPECT_EQ(codec::GetF64(out, c.offset), c.value) << "offset " << c.offset;
  EXPECT_EQ(codec::GetText(out, 48, 8), "14/05/99");
  EXPECT_EQ(codec::GetText(out, 56, 8), "01/01/99");
  for (std::size_t i = 64; i <= 80; ++i) EXPECT_EQ(out[i], original[i]) << "byte " << i;

  FinParamRecord back = FinParamRecord::Decode(out);
  EXPECT_EQ(back.DayAgreementSalesAdjustment, 7);
  EXPECT_EQ(back.ClosedDate, "14/05/99");
}

TEST(FinMonthRecord, FieldsLieAtTheirOffsetsAndEveryByteRoundTrips) {
  auto original = Pattern<FinMonthRecord::kLength>();
  EXPECT_EQ(FinMonthRecord::Decode(original).Encode(), original);
  FinMonthRecord r{1.5, 2.5, 3.5, "31/01/99"};
  auto out = r.Encode();
  EXPECT_EQ(codec::GetF64(out, 0), 1.5);
  EXPECT_EQ(codec::GetF64(out, 8), 2.5);
  EXPECT_EQ(codec::GetF64(out, 16), 3.5);
  EXPECT_EQ(codec::GetText(out, 24, 8), "31/01/99");
}

// The start date takes the run's current date while the closed date stays blank, as nothing has
// been closed yet. The numbers are written as real zeros and the text as spaces. The double at 81
// ends the record at 81 + 8 = 89 bytes.
TEST(FinParamFile, AMissingFileIsCreatedWithItsFirstRecord) {
  test::TestRun t;
  t.run.params.CurrentDate = "14/05/99";
  OpenFinParamFile(t.run);
  EXPECT_TRUE(SlotIsOpen(t.run, slot::kFinParam));
  CloseAllSlots(t.run);
  auto b = t.ReadFile("FMPARFIN.ARQ");
  ASSERT_EQ(b.size(), 89u);
  for (std::size_t at : {0, 8, 16, 24, 32, 40, 72, 81}) EXPECT_EQ(codec::GetF64(b, at), 0.0) << at;
  EXPECT_EQ(Text(b, 48, 8), "        ");
  EXPECT_EQ(Text(b, 56, 8), "14/05/99");
  EXPECT_EQ(Text(b, 64, 8), "        ");
  EXPECT_EQ(b[80], ' ');
}

TEST(FinParamFile, AnExistingRecordIsLeftAsItIs) {
  test::TestRun t;
  auto before = test::FinParamBuilder{}.Bytes();
  t.WriteFile("FMPARFIN.ARQ", before);
  // A date unlike the record's own would show if the open wrote a first record over it.
  t.run.params.CurrentDate = "14/05/99";
  OpenFinParamFile(t.run);
  CloseAllSlots(t.run);
  EXPECT_EQ(t.ReadFile("FMPARFIN.ARQ"), before);
}

// The other PC opens the file first, so it exists but is empty, and the lock covers a record not
// yet written. The first pause ends with the lock still held and the retry is refused; the second
// releases it, which makes two pauses in all.
TEST(FinParamFile, TheFirstRecordWaitsForAnotherPcsLockOnRecordOne) {
  test::TestRun t;
  t.run.params.CurrentDate = "14/05/99";
  auto otherPc = t.files.Open("FMPARFIN.ARQ", 89, ShareMode::Shared);
  otherPc->LockRecord(1);
  t.console.onPause = [&](int pause) {
    if (pause == 2) otherPc->UnlockRecord(1);
  };
  OpenFinParamFile(t.run);
  EXPECT_EQ(t.console.pauses, 2);
  EXPECT_EQ(t.console.snapshots.front().RowText(23, 9, 36), "Acesso bloqueado. Aguarde...");
  // Once written, the lock is released again for the other PC.
  EXPECT_NO_THROW(otherPc->LockRecord(1));
  EXPECT_EQ(t.ReadFile("FMPARFIN.ARQ").size(), 89u);
}

// Unlike the first record of FMPARFIN.ARQ, this one does not take the current date, though the run
// has one.
TEST(FinMonthFile, AMissingFileIsCreatedWithZerosAndABlankDate) {
  test::TestRun t;
  t.run.params.CurrentDate = "31/01/99";
  OpenFinMonthFile(t.run);
  EXPECT_TRUE(SlotIsOpen(t.run, slot::kFinMonth));
  CloseAllSlots(t.run);
  auto b = t.ReadFile("FMFINMES.ARQ");
  ASSERT_EQ(b.size(), 32u);
  for (std::size_t at : {0, 8, 16}) EXPECT_EQ(codec::GetF64(b, at), 0.0) << at;
  EXPECT_EQ(Text(b, 24, 8), "        ");
}

TEST(FinMonthFile, AnExistingRecordIsLeftAsItIs) {
  test::TestRun t;
  auto bytes = FinMonthRecord{9.5, 8.5, 7.5, "28/02/99"}.Encode();
  test::Bytes before(bytes.begin(), bytes.end());
  t.WriteFile("FMFINMES.ARQ", before);
  OpenFinMonthFile(t.run);
  CloseAllSlots(t.run);
  EXPECT_EQ(t.ReadFile("FMFINMES.ARQ"), before);
}

}  // namespace
}  // namespace fm
