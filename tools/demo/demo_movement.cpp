#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "demo.h"
#include "files/byte_codec.h"
#include "files/finparam_files.h"
#include "files/movement_files.h"
#include "files/stat_file.h"

namespace fm::demo {

namespace {

double Cents(double amount) {
  return std::round(amount * 100.0) / 100.0;
}

double Uniform(std::mt19937& rng, double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(rng);
}

int Between(std::mt19937& rng, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(rng);
}

// How one movement file of the day looks: how many documents, their size,
// and how often and how much of a discount or surcharge they carry.
struct DayShape {
  const char* fileName;
  int amountItem, adjustmentItem;  // statistics items, 0 for none
  int fewest, most;
  double smallest, largest;
  double adjustedShare;                  // of the documents that carry one
  double adjustmentLow, adjustmentHigh;  // as a share of the amount
};

constexpr std::array<DayShape, 7> kShapes = {{
    {"FMVVISTA.AMV", 1, 2, 25, 45, 4.5, 180.0, 0.25, 0.03, 0.10},  // cash, discounts
    {"FMAVP.AMV", 3, 0, 6, 12, 15.0, 260.0, 0.0, 0, 0},            // walk-in term sales
    {"FMCVP.AMV", 4, 5, 4, 9, 20.0, 320.0, 0.5, 0.05, 0.15},       // agreement discounts
    {"FMRECAVU.AMV", 6, 7, 3, 7, 30.0, 450.0, 0.3, -0.04, 0.05},   // late fees or discounts
    {"FMRECCON.AMV", 8, 9, 1, 3, 400.0, 2500.0, 0.4, 0.01, 0.03},
    {"FMMOVINT.AMV", 10, 0, 1, 3, 8.0, 60.0, 0.0, 0, 0},   // taken for the shop's own use
    {"FMTRANS.AMV", 14, 0, 0, 2, 80.0, 600.0, 0.0, 0, 0},  // sent to the other branch
}};

struct DayTotals {
  std::array<double, kStatItems + 1> item{};
};

std::string Append(std::string file, std::span<const std::uint8_t> record) {
  file.append(record.begin(), record.end());
  return file;
}

// Goods received: a few distributors' invoices, now and then a transfer from
// the other branch or another kind of entry (a laboratory's bonus).
struct EntryShape {
  char kind;
  int item;
  double chance;  // of one such entry on a day, or the mean count for 'D'
  double smallest, largest;
};
constexpr std::array<EntryShape, 3> kEntryShapes = {{
    {'D', 11, 3.0, 250.0, 2200.0},
    {'T', 13, 0.5, 90.0, 700.0},
    {'B', 12, 0.33, 20.0, 150.0},
}};

// What an ordinary day of this pharmacy adds to each item, on average.
DayTotals TypicalDay() {
  DayTotals typical;
  for (const DayShape& shape : kShapes) {
    double amount = (shape.fewest + shape.most) / 2.0 * (shape.smallest + shape.largest) / 2.0;
    typical.item[shape.amountItem] += amount;
    if (shape.adjustmentItem != 0)
      typical.item[shape.adjustmentItem] +=
          amount * shape.adjustedShare * (shape.adjustmentLow + shape.adjustmentHigh) / 2.0;
  }
  for (const EntryShape& shape : kEntryShapes)
    typical.item[shape.item] += shape.chance * (shape.smallest + shape.largest) / 2.0;
  return typical;
}

void WriteDayFiles(const DemoOptions& options, std::mt19937& rng) {
  // Sales document numbers run on through the day across the files.
  float ci = static_cast<float>(Between(rng, 41000, 42000));
  for (const DayShape& shape : kShapes) {
    std::string file;
    int count = options.counts.dayMovements > 0 ? options.counts.dayMovements
                                                : Between(rng, shape.fewest, shape.most);
    for (int i = 0; i < count; ++i) {
      MovementRecord m;
      m.CiNumber = ci++;
      m.Amount = Cents(Uniform(rng, shape.smallest, shape.largest));
      if (shape.adjustedShare > 0 && Uniform(rng, 0, 1) < shape.adjustedShare)
        m.Adjustment = Cents(m.Amount * Uniform(rng, shape.adjustmentLow, shape.adjustmentHigh));
      file = Append(std::move(file), m.Encode());
    }
    WriteDataFile(options, shape.fileName, file);
  }

  std::string entries;
  for (const EntryShape& shape : kEntryShapes) {
    int count = shape.chance >= 1 ? Between(rng, 2, 4) : Uniform(rng, 0, 1) < shape.chance ? 1 : 0;
    if (options.counts.dayMovements > 0)  // the invoices take what does not divide
      count = options.counts.dayMovements / 3 +
              (shape.kind == 'D' ? options.counts.dayMovements % 3 : 0);
    for (int i = 0; i < count; ++i) {
      EntryRecord e;
      e.CiNumber = ci++;
      e.Amount = Cents(Uniform(rng, shape.smallest, shape.largest));
      e.EntryKind = shape.kind;
      entries = Append(std::move(entries), e.Encode());
    }
  }
  WriteDataFile(options, kEntriesFileName, entries);
}

int DaysInMonth(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && year % 4 == 0 ? 29 : kDays[month - 1];
}

std::string DateText(int day, int month, int year) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d", day, month, year % 100);
  return text;
}

// The totals of `days` earlier days shaped like this one, each day a little
// busier or quieter.
double EarlierDays(std::mt19937& rng, double oneDay, int days) {
  double total = 0;
  for (int d = 0; d < days; ++d) total += oneDay * Uniform(rng, 0.7, 1.3);
  return Cents(total);
}

}  // namespace

void WriteMovement(const DemoOptions& options, std::mt19937& rng) {
  const std::string& date = options.movementDate;
  int dd = std::stoi(date.substr(0, 2)), mm = std::stoi(date.substr(3, 2)),
      yy = std::stoi(date.substr(6, 2));
  WriteDayFiles(options, rng);
  const DayTotals typical = TypicalDay();

  // The stored totals run up to the day before: the days of this month so
  // far, and about 26 business days for each earlier month of the year.
  std::string stats;
  for (int k = 1; k <= kStatItems; ++k) {
    double month = EarlierDays(rng, typical.item[k], dd - 1);
    double year = month + EarlierDays(rng, typical.item[k], 26 * (mm - 1));
    std::array<std::uint8_t, kStatRecordLength> record{};
    codec::PutF64(record, 0, month);
    codec::PutF64(record, 8, year);
    stats = Append(std::move(stats), record);
  }
  WriteDataFile(options, kStatisticsFileName, stats);

  // The previous closing's record: an ordinary day.
  int pd = dd - 1, pm = mm, py = yy;
  if (pd == 0) {
    pm = mm == 1 ? 12 : mm - 1;
    py = mm == 1 ? (yy + 99) % 100 : yy;
    pd = DaysInMonth(pm, py);
  }
  auto like = [&](int item) { return Cents(typical.item[item] * Uniform(rng, 0.7, 1.3)); };
  double i1 = like(1), i2 = like(2), i3 = like(3), i4 = like(4), i5 = like(5), i6 = like(6),
         i7 = like(7), i8 = like(8), i9 = like(9);
  FinParamRecord fin = FinParamRecord::First(DateText(2, 1, (py + 99) % 100));
  fin.DayCashSales = i1 - i2;
  fin.DayTermSalesWalkIn = i3;
  fin.DayTermSalesAgreement = i4 - i5;
  fin.DayReceiptsWalkIn = i6 - i7;
  fin.DayReceiptsAgreement = i8 - i9;
  fin.DayAdjustments = i2 + i7 + i9;
  fin.DayAgreementSalesAdjustment = i5;
  fin.ClosedDate = DateText(pd, pm, py);
  auto bytes = fin.Encode();
  WriteDataFile(options, kFinParamFileName, std::string(bytes.begin(), bytes.end()));
}

}  // namespace fm::demo
