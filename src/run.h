// The state of one closing run: every run-wide value under the name the
// system's documents give it, and the platform it runs on. One object,
// passed down to every routine; each test builds its own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/param_record.h"
#include "platform/platform.h"
#include "platform/shared_ints.h"

namespace fm {

// The scrambling offset of the shop name in the parameter record, as the
// suite's other programs store it. FM_NAME_OFFSET overrides it for data
// written with another value.
inline constexpr int kShopNameOffset = 20;

inline constexpr int kSlotCount = 27;

// One row of the daily maintenance's sort table: the decoded account code of
// a movement and its record number in the movement file.
struct KeyRow {
  double key = 0;
  std::int32_t record = 0;
};

// One cell of the sales document list's page buffer.
struct CiCell {
  double number = 0;  // CiNumber, a group code -1..-8, or 0 for empty
  double value = 0;
  double adjustment = 0;
};

struct Run {
  explicit Run(Platform& platform) : platform(platform) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  Platform& platform;
  // Called as the closing reaches steps 19 (the printout), 26, 27 and 28, for
  // a benchmark that times each phase; empty in the program.
  std::function<void(int step)> OnStep;
  SharedInts shared;
  int nameOffset = kShopNameOffset;

  // Open files by slot number 1..27; index 0 is unused.
  std::array<std::unique_ptr<RecordFile>, kSlotCount + 1> slots;

  // Parameters, as read by the last load.
  ParamRecord paramRecord;
  std::string CurrentDate;
  std::string ShopName;
  std::string AmountMask;
  int ForeColor = 7, BackColor = 0, FieldColor = 7;
  std::array<double, 10> StockValueFactor{};
  int AmountDivisor = 1;

  // Screen and keyboard.
  std::string FrameTitle;
  std::string StatusText;
  std::string LastKey;
  std::string QuestionText;
  std::string Answer;

  // The progress display as last drawn, so that an unchanged percentage on
  // an unchanged screen is not drawn again for every record.
  int progressShown = -1;
  std::uint64_t progressScreenVersion = 0;

  // Error trap.
  int AntCheckPending = 0;

  // Closing.
  std::array<std::string, 9> ClassLabel;  // 1..8
  std::string NextDate;

  // Statistics: items 0..14 by period 0..3 (1 day, 2 month, 3 year).
  std::array<std::array<double, 4>, 15> StatTotals{};

  // Reports.
  std::string ReportTitle;
  int PageNumber = 0;
  int PageLine = 0;
  int PrintColumn = 1;           // the printer's print position, from 1
  std::vector<CiCell> CiBuffer;  // cells 0..162
  int CiCount = 0;

  // Rotating inventory.
  int InventoryItems = 0;
  bool IncludeZeroStock = false;

  // Counts kept by the file openings.
  std::int64_t ProductCount = 0, ProductListCount = 0, ProductIndexCount = 0, DistIndexCount = 0;
  std::int64_t OldProductListCount = 0, OldProductIndexCount = 0, OldDistIndexCount = 0;
  std::int64_t SalespersonCount = 0, OldCustomerListCount = 0, OldCustomerIndexCount = 0;
  std::string SalespersonCode;

  // Maintenance.
  std::vector<KeyRow> KeyTable;  // rows 0..n
  double MonthStockValue = 0;
  double ReceivablesTotal = 0;
  double AgreementsTotal = 0;
};

}  // namespace fm
