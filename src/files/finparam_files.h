// The two one-record files that pass the closing's figures to the financial
// side of the suite. Each holds record 1 only, overwritten in place.
//
// FinParamRecord, FMPARFIN.ARQ, 89 bytes, rewritten by every closing:
//   offset width  field
//      0     8    DayCashSales                 double
//      8     8    DayTermSalesWalkIn           double
//     16     8    DayTermSalesAgreement        double
//     24     8    DayReceiptsWalkIn            double
//     32     8    DayReceiptsAgreement         double
//     40     8    DayAdjustments               double
//     48     8    ClosedDate                   dd/mm/yy
//     56     8    StartDate                    dd/mm/yy, set when the file is created
//     64    17    (the financial side's; blanks, a 0 double and a blank when created)
//     81     8    DayAgreementSalesAdjustment  double
//
// FinMonthRecord, FMFINMES.ARQ, 32 bytes, replaced at a change of month:
//   offset width  field
//      0     8    MonthStockValue   double
//      8     8    MonthReceivables  double
//     16     8    MonthAgreements   double
//     24     8    MonthClosedDate   dd/mm/yy
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace fm {

struct Run;

inline constexpr const char* kFinParamFileName = "FMPARFIN.ARQ";
inline constexpr const char* kFinMonthFileName = "FMFINMES.ARQ";

struct FinParamRecord {
  static constexpr int kLength = 89;

  std::array<std::uint8_t, kLength> raw{};  // the record as read
  double DayCashSales = 0;
  double DayTermSalesWalkIn = 0;
  double DayTermSalesAgreement = 0;
  double DayReceiptsWalkIn = 0;
  double DayReceiptsAgreement = 0;
  double DayAdjustments = 0;
  std::string ClosedDate = "        ";
  std::string StartDate = "        ";
  double DayAgreementSalesAdjustment = 0;

  // The record a new file starts with: zeros, blanks, and `startDate`.
  static FinParamRecord First(const std::string& startDate);
  static FinParamRecord Decode(std::span<const std::uint8_t> bytes);
  // Every byte not named above comes back as it was read.
  std::array<std::uint8_t, kLength> Encode() const;
};

struct FinMonthRecord {
  static constexpr int kLength = 32;

  double MonthStockValue = 0;
  double MonthReceivables = 0;
  double MonthAgreements = 0;
  std::string MonthClosedDate = "        ";

  static FinMonthRecord Decode(std::span<const std::uint8_t> bytes);
  std::array<std::uint8_t, kLength> Encode() const;
};

// Opens FMPARFIN.ARQ shared in slot 22; an empty file gets its first record
// (StartDate = CurrentDate), written under a lock of record 1. The file stays
// open.
void OpenFinParamFile(Run& run);
// Opens FMFINMES.ARQ shared in slot 23; an empty file gets a first record of
// zeros and a blank date, written under a lock of record 1. The file stays
// open.
void OpenFinMonthFile(Run& run);

}  // namespace fm
