// The day's movement files, written during the day by the suite's other
// programs and read once by the closing's movement pass.
//
// MovementRecord, 20 bytes: CiNumber single at 0, Amount double at 4,
// Adjustment double at 12 (the discount or surcharge contained in Amount).
// EntryRecord, 13 bytes: CiNumber single at 0, Amount double at 4, EntryKind
// at 12 ("D" distributor, "T" transfer, anything else other).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace fm {

struct Run;

struct MovementRecord {
  static constexpr int kLength = 20;
  float CiNumber = 0;
  double Amount = 0;
  double Adjustment = 0;
  static MovementRecord Decode(std::span<const std::uint8_t> bytes);
  std::array<std::uint8_t, kLength> Encode() const;
};

struct EntryRecord {
  static constexpr int kLength = 13;
  float CiNumber = 0;
  double Amount = 0;
  char EntryKind = ' ';
  static EntryRecord Decode(std::span<const std::uint8_t> bytes);
  std::array<std::uint8_t, kLength> Encode() const;
};

// One movement group of the pass, in the order the pass reads them.
struct MovementGroup {
  const char* fileName;
  int groupCode;       // -1 .. -8, marks the group's first cell
  int amountItem;      // statistics item of Amount
  int adjustmentItem;  // statistics item of Adjustment, 0 for none
};
// Groups 1 to 7, the MovementRecord files; group 8 is FMENTRAD.AMV.
extern const std::array<MovementGroup, 7> kMovementGroups;
inline constexpr const char* kEntriesFileName = "FMENTRAD.AMV";
// A record number is 16 bits: a bigger movement file cannot be closed.
inline constexpr std::int64_t kMaxMovementRecords = 32767;

// Receives each cell of the pass: (number, list value, adjustment).
using CellConsumer = std::function<void(double number, double value, double adjustment)>;

// Reads the eight groups in order, hands a header cell (group code, 0, 0) and
// then one cell per record of every non-empty group to `consumer`, and adds
// the amounts to the day column of StatTotals. Record counts are taken once
// at each open; a missing file is created empty; a file of more than 32767
// records ends the run on the fatal path (error 6). Each file read goes into
// the movement hold (files/movement_hold) with what was read of it.
void MovementPass(Run& run, const CellConsumer& consumer);

}  // namespace fm
