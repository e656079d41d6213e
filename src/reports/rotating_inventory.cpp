#include "reports/rotating_inventory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/product_files.h"
#include "files/slots.h"
#include "format/check_digit.h"
#include "format/number_mask.h"
#include "reports/printer_output.h"
#include "reports/report_frame.h"
#include "run.h"
#include "ui/keyboard.h"
#include "ui/number_field.h"
#include "ui/screen.h"

namespace fm {

namespace {

// A page carries product lines until its line counter reaches this.
constexpr int kPageLines = 54;

// The product an index position names, or nothing when its entry cannot
// name one (a free slot, or a number beyond the product file): such an entry
// is never read as a product.
std::optional<ProductRecord> ProductAt(Run& run, std::int64_t position, std::int64_t* number) {
  std::int64_t entry = ReadEntry(run, slot::kProductIndex, position).value;
  if (entry < 1 || entry > run.products.ProductCount) return std::nullopt;
  if (number != nullptr) *number = entry;
  return ReadProduct(run, entry);
}

bool MayBeDrawn(const Run& run, const ProductRecord& p) {
  if (p.ExcludedFlag == 'S') return false;
  return run.inventory.IncludeZeroStock || p.Stock1 != 0 || p.Stock2 != 0;
}

bool Qualifies(Run& run, std::int64_t position) {
  auto product = ProductAt(run, position, nullptr);
  return product && MayBeDrawn(run, *product);
}

// One pass over the used part of the index: without a single position that
// qualifies the draw could never end.
bool AnyPositionQualifies(Run& run) {
  for (std::int64_t position = 1; position <= run.products.ProductIndexCount; ++position)
    if (Qualifies(run, position)) return true;
  return false;
}

// A position of the used part of the index, from 1 to ProductIndexCount.
std::int64_t DrawPosition(Run& run) {
  const std::int64_t count = run.products.ProductIndexCount;
  double position = std::floor(run.platform.random.Next() * static_cast<double>(count)) + 1;
  if (!(position >= 1)) return 1;
  if (position > static_cast<double>(count)) return count;
  return static_cast<std::int64_t>(position);
}

void PrintProductLine(Run& run, std::int64_t number, const ProductRecord& p) {
  const double code = std::stod(AppendCheckDigit(number, 6));
  const std::int32_t total = std::int32_t{p.Stock1} + std::int32_t{p.Stock2};
  std::string line = " " + FormatMask(code, "######") + "  " + p.Description + " " +
                     FormatMask(p.Fraction, "####") + " " + FormatMask(p.Stock1, "####") +
                     " _____ " + FormatMask(p.Stock2, "####") + " _____ " +
                     FormatMask(total, "####") + " _____";
  PrintText(run, line);
  LineEnd(run);
}

}  // namespace

void AskInventoryOptions(Run& run) {
  SetStatus(run, "Inventario Rotativo. Quantos itens deseja conferir? = ");
  const TextScreen& s = run.platform.console.Screen();
  NumberField field{"50", 3, s.CursorColumn(), kStatusRow, ""};
  EnterNumber(run, field);
  CheckEscape(run);
  run.inventory.InventoryItems = field.TypedText.empty() ? 0 : std::stoi(field.TypedText);
  run.inventory.IncludeZeroStock = false;
  if (run.inventory.InventoryItems > 0) {
    run.keys.QuestionText = "Incluir produtos com estoque zero no inventario rotativo";
    AskYesNo(run);
    CheckEscape(run);
    run.inventory.IncludeZeroStock = run.keys.Answer == "S";
  }
}

void PrintInventoryColumnHeader(Run& run) {
  PrintText(run, " Codigo      Produto" + std::string(19, ' ') +
                     "Frac. Est.1 Real Est.2 Real Total Real");
  LineEnd(run);
  LineEnd(run);
}

void PrintRotatingInventory(Run& run) {
  if (run.inventory.InventoryItems <= 0) return;
  if (!AnyPositionQualifies(run)) {
    SetStatus(run, "Nenhum produto disponivel para o inventario rotativo. Tecle algo...");
    WaitKey(run);
    return;
  }

  std::vector<std::int64_t> InventorySelection(
      static_cast<std::size_t>(run.inventory.InventoryItems));
  run.platform.random.Seed(static_cast<std::uint32_t>(run.platform.console.SecondsSinceMidnight()));
  // Refused draws are repeated; at least one position qualifies, so this ends.
  for (auto& chosen : InventorySelection) {
    do chosen = DrawPosition(run);
    while (!Qualifies(run, chosen));
  }
  // Repeated positions stay side by side, each with its own line.
  std::sort(InventorySelection.begin(), InventorySelection.end());

  run.page.ReportTitle = kInventoryTitle;
  run.page.PageNumber = 0;
  PrintPageHeader(run);
  PrintInventoryColumnHeader(run);
  for (std::int64_t position : InventorySelection) {
    std::int64_t number = 0;
    auto product = ProductAt(run, position, &number);
    // Another PC may have freed the slot since the draw.
    if (!product) continue;
    run.page.PageLine += 1;
    if (run.page.PageLine >= kPageLines) {
      PrintPageFooter(run);
      PrintPageHeader(run);
      PrintInventoryColumnHeader(run);
    }
    PrintProductLine(run, number, *product);
  }
  for (int line = run.page.PageLine + 1; line <= kPageLines; ++line) LineEnd(run);
  PrintPageFooter(run);
}

}  // namespace fm
