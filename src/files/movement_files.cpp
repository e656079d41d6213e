/*
 * Turns the day's movement and entry records to and from their bytes, and feeds them through the
 * closing's movement pass. The pass opens one group at a time, counts its records and reads just
 * that many. Each record is digested as raw bytes, decoded, handed to the consumer and added to
 * the day's statistics. The file then passes into the movement hold, which frees the slot for the
 * next group.
 */
#include "files/movement_files.h"

#include "errors/error_trap.h"
#include "files/byte_codec.h"
#include "files/movement_hold.h"
#include "files/slots.h"
#include "files/stat_file.h"
#include "run.h"

namespace fm {

using namespace codec;

// Statistics items 11 to 13 are absent here because the entry file, read after these seven, picks
// among them record by record.
const std::array<MovementGroup, 7> kMovementGroups = {{
    {"FMVVISTA.AMV", -1, 1, 2},
    {"FMAVP.AMV", -2, 3, 0},
    {"FMCVP.AMV", -3, 4, 5},
    {"FMRECAVU.AMV", -4, 6, 7},
    {"FMRECCON.AMV", -5, 8, 9},
    {"FMMOVINT.AMV", -6, 10, 0},
    {"FMTRANS.AMV", -7, 14, 0},
}};

MovementRecord MovementRecord::Decode(std::span<const std::uint8_t> b) {
  return {GetF32(b, 0), GetF64(b, 4), GetF64(b, 12)};
}

std::array<std::uint8_t, MovementRecord::kLength> MovementRecord::Encode() const {
  std::array<std::uint8_t, kLength> out{};
  PutF32(out, 0, CiNumber);
  PutF64(out, 4, Amount);
  PutF64(out, 12, Adjustment);
  return out;
}

EntryRecord EntryRecord::Decode(std::span<const std::uint8_t> b) {
  return {GetF32(b, 0), GetF64(b, 4), static_cast<char>(b[12])};
}

std::array<std::uint8_t, EntryRecord::kLength> EntryRecord::Encode() const {
  std::array<std::uint8_t, kLength> out{};
  PutF32(out, 0, CiNumber);
  PutF64(out, 4, Amount);
  out[12] = static_cast<std::uint8_t>(EntryKind);
  return out;
}

namespace {

// Opens the file and counts its records, noting its length just before the
// count: what another PC appends from then on is no record of this pass.
std::int64_t OpenCounted(Run& run, int slot, const char* name, int length, MovementRead& read) {
  OpenSlot(run, slot, name, length);
  read.seenLength = SlotByteLength(run, slot);
  std::int64_t count = SlotRecordCount(run, slot);
  // Checked before any record is read: 32767 records pass, 32768 end the run.
  if (count > kMaxMovementRecords) FatalError(run, dos::kOverflow);
  return count;
}

}  // namespace

void MovementPass(Run& run, const CellConsumer& consumer) {
  std::array<std::uint8_t, MovementRecord::kLength> bytes{};
  for (const MovementGroup& group : kMovementGroups) {
    // A fresh one for each group, since the length and digest build up record by record and must
    // not carry over from the file before.
    MovementRead read;
    std::int64_t count =
        OpenCounted(run, slot::kMovement, group.fileName, MovementRecord::kLength, read);
    if (count > 0) {
      consumer(group.groupCode, 0, 0);
      for (std::int64_t r = 1; r <= count; ++r) {
        ReadRecord(run, slot::kMovement, r, bytes);
        read.Add(bytes);
        MovementRecord m = MovementRecord::Decode(bytes);
        // The consumer gets the amount split in two, the statistics get it whole: Amount 110 with
        // Adjustment 10 goes out as 100 and 10, while 110 is added to the amount item and 10 to
        // the adjustment item, if the group has one.
        consumer(m.CiNumber, m.Amount - m.Adjustment, m.Adjustment);
        AddToDay(run.stats, group.amountItem, m.Amount);
        if (group.adjustmentItem != 0) AddToDay(run.stats, group.adjustmentItem, m.Adjustment);
      }
    }
    // An empty file is held too, with nothing read, so that records appended to it later are not
    // taken for ones this pass counted.
    HoldMovementFile(run, slot::kMovement, read);
  }

  std::array<std::uint8_t, EntryRecord::kLength> entry{};
  MovementRead read;
  std::int64_t count =
      OpenCounted(run, slot::kEntries, kEntriesFileName, EntryRecord::kLength, read);
  if (count > 0) {
    consumer(-8, 0, 0);
    for (std::int64_t r = 1; r <= count; ++r) {
      ReadRecord(run, slot::kEntries, r, entry);
      read.Add(entry);
      EntryRecord e = EntryRecord::Decode(entry);
      consumer(e.CiNumber, e.Amount, 0);
      // "D" goes to item 11 and "T" to item 13; any other kind, a blank included, falls to item
      // 12.
      AddToDay(run.stats, e.EntryKind == 'D' ? 11 : e.EntryKind == 'T' ? 13 : 12, e.Amount);
    }
  }
  HoldMovementFile(run, slot::kEntries, read);
}

}  // namespace fm
