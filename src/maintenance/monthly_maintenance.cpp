#include "maintenance/monthly_maintenance.h"

#include <cstdint>
#include <string>

#include "files/customer_files.h"
#include "files/param_file.h"
#include "files/product_files.h"
#include "files/slots.h"
#include "files/stat_file.h"
#include "files/stored_number.h"
#include "format/check_digit.h"
#include "run.h"
#include "ui/screen.h"

namespace fm {

namespace {

void RollSalespersons(Run& run) {
  OpenSalespersonFile(run);
  CloseSlot(run, slot::kSalespersons);
  for (std::int64_t n = 1; n <= run.customers.SalespersonCount; ++n) {
    OpenSalespersonMonthFile(run, AppendCheckDigit(n, 5));
    LockFile(run, slot::kSalespersonMonth);
    // A new salesperson's or a short file reads as zeros past its end and is
    // written out to all 31 records.
    for (std::int64_t d = 1; d <= SalespersonMonthRecord::kRecordsPerFile; ++d) {
      SalespersonMonthRecord r = ReadSalespersonMonth(run, d);
      for (int k = 0; k < 10; ++k) {
        r.Previous1[k] = r.Current1[k];
        r.Current1[k] = 0;
      }
      for (int k = 0; k < 10; ++k) {
        r.Previous2[k] = r.Current2[k];
        r.Current2[k] = 0;
      }
      WriteSalespersonMonth(run, d, r);
    }
    UnlockFile(run, slot::kSalespersonMonth);
    CloseSlot(run, slot::kSalespersonMonth);
  }
}

std::string LastTwo(const std::string& date) {
  return date.size() >= 2 ? date.substr(date.size() - 2) : date;
}

void ClearColumn(Run& run, int period) {
  for (int item = 1; item <= kStatItems; ++item) run.stats.StatTotals[item][period] = 0;
}

int FactorIndex(char factorCode) {
  return factorCode >= '0' && factorCode <= '9' ? factorCode - '0' : 0;
}

void ValueAndRollProducts(Run& run) {
  run.monthly.MonthStockValue = 0;
  LockFile(run, slot::kProduct);
  for (std::int64_t p = 1; p <= run.products.ProductCount; ++p) {
    ShowProgress(run, p, run.products.ProductCount);
    ProductRecord product = ReadProduct(run, p);
    if (product.DeletedMark != 'X' && product.ExcludedFlag != 'S') {
      // Two stocks near the 16-bit limit must still add up.
      const std::int32_t units = std::int32_t{product.Stock1} + std::int32_t{product.Stock2};
      run.monthly.MonthStockValue +=
          units * product.UnitValue * run.params.StockValueFactor[FactorIndex(product.FactorCode)];
    }
    product.PreviousMonthCount = product.MonthCount;
    product.MonthCount = 0;
    WriteProduct(run, p, product);
  }
  UnlockFile(run, slot::kProduct);
}

// An index keeps positions 1 to its last used entry, free ones inside
// included, exactly as they were.
void CopyUsedPart(Run& run, int from, int to, std::int64_t used) {
  if (used <= 0) return;
  LockFile(run, to);
  for (std::int64_t i = 1; i <= used; ++i) {
    ShowProgress(run, i, used);
    WriteEntry(run, to, i, ReadEntry(run, from, i));
  }
  UnlockFile(run, to);
}

// A list keeps only the entries `inUse` accepts, in their order, from 1.
// The position counter is not bounded by the entries' 16 bits: a list with
// more entries than that loses none of them.
template <class InUse>
void Compact(Run& run, int from, int to, std::int64_t count, InUse inUse) {
  if (count <= 0) return;
  std::int64_t k = 0;
  LockFile(run, to);
  for (std::int64_t i = 1; i <= count; ++i) {
    ShowProgress(run, i, count);
    NumberEntry entry = ReadEntry(run, from, i);
    if (inUse(entry)) WriteEntry(run, to, ++k, entry);
  }
  UnlockFile(run, to);
}

void RebuildIndexAndListFiles(Run& run) {
  // Every companion file must exist for its rename; the product ones were
  // created when they were opened for the count sheet.
  OpenCustomerFiles(run);
  CloseAllSlots(run);

  RenameToPrevious(run, kCustomerIndexFileName, kCustomerIndexPreviousFileName);
  RenameToPrevious(run, kProductIndexFileName, kProductIndexPreviousFileName);
  RenameToPrevious(run, kDistIndexFileName, kDistIndexPreviousFileName);
  RenameToPrevious(run, kCustomerListFileName, kCustomerListPreviousFileName);
  RenameToPrevious(run, kProductListFileName, kProductListPreviousFileName);

  OpenPreviousCustomerFiles(run);
  OpenCustomerFiles(run);
  OpenPreviousProductFiles(run);
  OpenProductFiles(run);
  // The statistics table in memory is the one cleared above: only the file
  // is reopened, for the daily maintenance to write it.
  OpenStatistics(run);
  LoadParameters(run);

  CopyUsedPart(run, slot::kCustomerIndexPrevious, slot::kCustomerIndex,
               run.customers.OldCustomerIndexCount);
  CopyUsedPart(run, slot::kProductIndexPrevious, slot::kProductIndex,
               run.products.OldProductIndexCount);
  CopyUsedPart(run, slot::kDistIndexPrevious, slot::kDistIndex, run.products.OldDistIndexCount);
  // A customer number above 32500 is stored negative and stays in the list;
  // in the product list a negative entry is free.
  Compact(run, slot::kCustomerListPrevious, slot::kCustomerList, run.customers.OldCustomerListCount,
          [](NumberEntry e) { return DecodeStoredNumber(e.value) > 0; });
  Compact(run, slot::kProductListPrevious, slot::kProductList, run.products.OldProductListCount,
          [](NumberEntry e) { return e.value > 0; });

  for (int s : {slot::kCustomerList, slot::kCustomerIndex, slot::kProductList, slot::kProductIndex,
                slot::kDistIndex, slot::kCustomerListPrevious, slot::kCustomerIndexPrevious,
                slot::kProductListPrevious, slot::kProductIndexPrevious, slot::kDistIndexPrevious})
    CloseSlot(run, s);
}

}  // namespace

void MonthlyMaintenance(Run& run) {
  SetStatus(run, "Manutencao mensal de arquivos. NAO INTERROMPA. Aguarde...");
  RollSalespersons(run);
  ClearColumn(run, 2);
  ValueAndRollProducts(run);
  if (LastTwo(run.dates.NextDate) != LastTwo(run.params.CurrentDate)) ClearColumn(run, 3);
  RotateHistoryFiles(run);
  RebuildIndexAndListFiles(run);
}

}  // namespace fm
