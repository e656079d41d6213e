/*
 * Converts the two one-record files of the financial side between bytes and fields, and opens them
 * so that record 1 is there to work on. An empty file gets its starting record through the same
 * Encode that later rewrites use, so the layout is laid down in one place per record.
 * FinParamRecord also carries the bytes it was read from, because part of its record belongs to
 * the financial side.
 */
#include "files/finparam_files.h"

#include <algorithm>

#include "files/byte_codec.h"
#include "files/slots.h"
#include "run.h"

namespace fm {

using namespace codec;

// The last field of each layout ends where the record does.
static_assert(81 + 8 == FinParamRecord::kLength);
static_assert(24 + 8 == FinMonthRecord::kLength);

FinParamRecord FinParamRecord::First(const std::string& startDate) {
  FinParamRecord r;
  // Blanks in the texts the financial side keeps for itself; the double
  // between them stays 0.
  std::span<std::uint8_t> b(r.raw);
  // Bytes 64 to 71 and byte 80 become blanks, and 72 to 79 stay zero: the 17 bytes that have no
  // field. The rest need no setting here, as Encode fills them from the fields.
  PutText(b, 64, 8, "");
  b[80] = ' ';
  r.StartDate = startDate;
  return r;
}

FinParamRecord FinParamRecord::Decode(std::span<const std::uint8_t> b) {
  FinParamRecord r;
  // `b` must hold at least 89 bytes. This copy is what lets Encode give bytes 64 to 80 back
  // unchanged.
  std::copy(b.begin(), b.begin() + kLength, r.raw.begin());
  r.DayCashSales = GetF64(b, 0);
  r.DayTermSalesWalkIn = GetF64(b, 8);
  r.DayTermSalesAgreement = GetF64(b, 16);
  r.DayReceiptsWalkIn = GetF64(b, 24);
  r.DayReceiptsAgreement = GetF64(b, 32);
  r.DayAdjustments = GetF64(b, 40);
  r.ClosedDate = GetText(b, 48, 8);
  r.StartDate = GetText(b, 56, 8);
  r.DayAgreementSalesAdjustment = GetF64(b, 81);
  return r;
}

std::array<std::uint8_t, FinParamRecord::kLength> FinParamRecord::Encode() const {
  // Starts from the bytes as read and lays the fields over them, so a change made in `raw` inside
  // a named field is lost. A record built without Decode or First writes zeros in the unnamed
  // part.
  auto out = raw;
  std::span<std::uint8_t> b(out);
  PutF64(b, 0, DayCashSales);
  PutF64(b, 8, DayTermSalesWalkIn);
  PutF64(b, 16, DayTermSalesAgreement);
  PutF64(b, 24, DayReceiptsWalkIn);
  PutF64(b, 32, DayReceiptsAgreement);
  PutF64(b, 40, DayAdjustments);
  PutText(b, 48, 8, ClosedDate);
  PutText(b, 56, 8, StartDate);
  PutF64(b, 81, DayAgreementSalesAdjustment);
  return out;
}

FinMonthRecord FinMonthRecord::Decode(std::span<const std::uint8_t> b) {
  // The values fill the members by position, so this list must follow their declaration order. No
  // raw copy is needed: the four fields cover all 32 bytes.
  return {GetF64(b, 0), GetF64(b, 8), GetF64(b, 16), GetText(b, 24, 8)};
}

std::array<std::uint8_t, FinMonthRecord::kLength> FinMonthRecord::Encode() const {
  std::array<std::uint8_t, kLength> out{};
  PutF64(out, 0, MonthStockValue);
  PutF64(out, 8, MonthReceivables);
  PutF64(out, 16, MonthAgreements);
  PutText(out, 24, 8, MonthClosedDate);
  return out;
}

void OpenFinParamFile(Run& run) {
  OpenSlot(run, slot::kFinParam, kFinParamFileName, FinParamRecord::kLength);
  // A file that already has bytes keeps its record, and StartDate with it.
  if (SlotByteLength(run, slot::kFinParam) != 0) return;
  NoteEmptyFile(run, slot::kFinParam, event::EmptyFileMeans::FirstRecordMadeNow);
  // Another PC may be creating the record at the same moment: the lock keeps
  // the two writes apart.
  LockRecord(run, slot::kFinParam, 1);
  WriteRecord(run, slot::kFinParam, 1, FinParamRecord::First(run.params.CurrentDate).Encode());
  UnlockRecord(run, slot::kFinParam, 1);
}

void OpenFinMonthFile(Run& run) {
  OpenSlot(run, slot::kFinMonth, kFinMonthFileName, FinMonthRecord::kLength);
  if (SlotByteLength(run, slot::kFinMonth) != 0) return;
  LockRecord(run, slot::kFinMonth, 1);
  // A default record encodes as three zero doubles and eight blanks, so the date reads as blank
  // text, not as zero bytes.
  WriteRecord(run, slot::kFinMonth, 1, FinMonthRecord{}.Encode());
  UnlockRecord(run, slot::kFinMonth, 1);
}

}  // namespace fm
