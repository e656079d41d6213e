/*
 * Checks the byte layout of receivables, agreement entries and agreements, and the code that names
 * an agreement's files. Each record decodes from a fixed-length array, answers a question about
 * its state from one mark, and encodes back without loss. The filler pattern takes a seed, so that
 * a byte dropped or replaced by a constant cannot pass by chance.
 */
#include "files/receivable_files.h"

#include <gtest/gtest.h>

#include "files/byte_codec.h"

namespace fm {
namespace {

template <std::size_t N>
std::array<std::uint8_t, N> Pattern(std::uint8_t seed) {
  std::array<std::uint8_t, N> bytes;
  for (std::size_t i = 0; i < N; ++i) bytes[i] = static_cast<std::uint8_t>(seed + 37 * i);
  return bytes;
}

// Both entry records have the account code at 0, the mark at 11 and the amount at 13, though one
// is 23 bytes long and the other 28. The code stays as stored: -1 is not decoded to 32501. A
// negative mark means not open.
TEST(ReceivableFiles, EntryFieldsAreReadAtTheirOffsets) {
  auto bytes = Pattern<23>(1);
  codec::PutI16(bytes, 0, -1);
  codec::PutI16(bytes, 11, -7);
  codec::PutF64(bytes, 13, 1234.5);
  auto r = ReceivableRecord::Decode(bytes);
  EXPECT_EQ(r.AccountCode, -1);
  EXPECT_EQ(r.OpenMark, -7);
  EXPECT_DOUBLE_EQ(r.Amount, 1234.5);
  EXPECT_FALSE(r.IsOpen());

  auto agreementBytes = Pattern<28>(2);
  codec::PutI16(agreementBytes, 0, 32500);
  codec::PutI16(agreementBytes, 11, 1);
  codec::PutF64(agreementBytes, 13, -0.25);
  auto e = AgreementEntryRecord::Decode(agreementBytes);
  EXPECT_EQ(e.AccountCode, 32500);
  EXPECT_EQ(e.OpenMark, 1);
  EXPECT_DOUBLE_EQ(e.Amount, -0.25);
  EXPECT_TRUE(e.IsOpen());

  auto conv = Pattern<133>(3);
  codec::PutF64(conv, 30, 987.25);
  conv[132] = 'X';
  auto a = AgreementRecord::Decode(conv);
  EXPECT_DOUBLE_EQ(a.Balance, 987.25);
  EXPECT_TRUE(a.IsDeleted());
}

TEST(ReceivableFiles, EveryByteSurvivesDecodeAndEncode) {
  // Steps of 17 give 16 seeds, from 0 to 255.
  for (int seed = 0; seed < 256; seed += 17) {
    auto s = static_cast<std::uint8_t>(seed);
    auto r = Pattern<23>(s);
    auto e = Pattern<28>(s);
    auto a = Pattern<133>(s);
    EXPECT_EQ(ReceivableRecord::Decode(r).Encode(), r) << "seed " << seed;
    EXPECT_EQ(AgreementEntryRecord::Decode(e).Encode(), e) << "seed " << seed;
    EXPECT_EQ(AgreementRecord::Decode(a).Encode(), a) << "seed " << seed;
  }
}

// The mark is the last byte, 132, and anything but a capital X leaves the agreement standing, a
// zero byte included.
TEST(ReceivableFiles, OnlyAnUpperCaseXMarksAnAgreementDeleted) {
  struct Case {
    char mark;
    bool deleted;
  } cases[] = {{'X', true}, {' ', false}, {'x', false}, {'\0', false}, {'S', false}};
  for (auto c : cases) {
    auto bytes = Pattern<133>(9);
    bytes[132] = static_cast<std::uint8_t>(c.mark);
    EXPECT_EQ(AgreementRecord::Decode(bytes).IsDeleted(), c.deleted) << int(c.mark);
  }
}

// Only the last four digits enter the code: 10001 keeps 0001, whose check digit is 9, so it gives
// 00019 just as 1 does.
TEST(ReceivableFiles, AgreementCodeIsLastFourDigitsAndCheckDigit) {
  struct Case {
    std::int64_t number;
    const char* code;
  } cases[] = {{1, "00019"},    {2, "00027"},     {6, "00060"},     {10, "00108"},
               {1234, "12343"}, {10001, "00019"}, {10000, "00001"}, {9999, "99996"}};
  for (auto c : cases) EXPECT_EQ(AgreementCode(c.number), c.code) << c.number;
  EXPECT_EQ(AgreementFileName("00019", ".AMV"), "FM00019.AMV");
}

}  // namespace
}  // namespace fm
