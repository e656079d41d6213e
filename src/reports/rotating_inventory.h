// The rotating-inventory count sheet: products drawn at random from the
// product index, with their fraction and stock quantities and blank cells in
// which the staff write what they count on the shelves.
#pragma once

namespace fm {

struct Run;

// The user's answers for the count sheet.
struct InventoryOptions {
  int InventoryItems = 0;
  bool IncludeZeroStock = false;
};

inline constexpr const char* kInventoryTitle = "INVENTARIO ROTATIVO";

// Asks how many products to count (InventoryItems: the digits actually typed,
// 0 when none) and, only when there are some, whether products without stock
// take part (IncludeZeroStock). ESC at either question returns to the menu.
void AskInventoryOptions(Run& run);

// Prints the count sheet of InventoryItems lines, in the order of the product
// index; does nothing when InventoryItems is 0. Needs the product files open
// and counted (OpenProductFiles). When no position of the index names a
// product that may be drawn, prints nothing, says so on the status line and
// waits for a key.
void PrintRotatingInventory(Run& run);

// The two column-header lines of the sheet.
void PrintInventoryColumnHeader(Run& run);

}  // namespace fm
