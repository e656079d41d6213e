/*
 * Opens the customer, salesperson and history files in their slots and turns the salespersons'
 * month records from bytes into doubles and back. The counts found on opening are left in
 * run.customers for the rest of the run. Reading and writing a month record work on whatever file
 * its slot holds, so OpenSalespersonMonthFile has to come first for the salesperson wanted. The
 * history files are only created and renamed, their contents staying untouched.
 */
#include "files/customer_files.h"

#include "files/byte_codec.h"
#include "files/product_files.h"
#include "files/slots.h"
#include "files/stored_number.h"
#include "run.h"

namespace fm {

using namespace codec;

// Four groups of ten doubles fill the record exactly.
static_assert(SalespersonMonthRecord::kLength == 4 * 10 * 8);

namespace {

// Ten doubles of 8 bytes. Group n starts at n * 80, so the fourth runs from 240 to the record's
// end at 320.
constexpr int kGroupBytes = 80;

void GetGroup(std::span<const std::uint8_t> b, std::size_t at, std::array<double, 10>& group) {
  for (std::size_t k = 0; k < group.size(); ++k) group[k] = GetF64(b, at + 8 * k);
}

void PutGroup(std::span<std::uint8_t> b, std::size_t at, const std::array<double, 10>& group) {
  for (std::size_t k = 0; k < group.size(); ++k) PutF64(b, at + 8 * k, group[k]);
}

}  // namespace

SalespersonMonthRecord SalespersonMonthRecord::Decode(std::span<const std::uint8_t> b) {
  SalespersonMonthRecord r;
  GetGroup(b, 0 * kGroupBytes, r.Current1);
  GetGroup(b, 1 * kGroupBytes, r.Current2);
  GetGroup(b, 2 * kGroupBytes, r.Previous1);
  GetGroup(b, 3 * kGroupBytes, r.Previous2);
  return r;
}

// The group order must stay that of Decode: two groups swapped on one side only would exchange the
// running month's figures with others, and no length check would notice.
std::array<std::uint8_t, SalespersonMonthRecord::kLength> SalespersonMonthRecord::Encode() const {
  std::array<std::uint8_t, kLength> out{};
  PutGroup(out, 0 * kGroupBytes, Current1);
  PutGroup(out, 1 * kGroupBytes, Current2);
  PutGroup(out, 2 * kGroupBytes, Previous1);
  PutGroup(out, 3 * kGroupBytes, Previous2);
  return out;
}

std::string SalespersonMonthFileName(const std::string& code) {
  return "FM" + code + "V.ARQ";
}

void OpenSalespersonFile(Run& run) {
  OpenSlot(run, slot::kSalespersons, kSalespersonFileName, kSalespersonRecordLength);
  run.customers.SalespersonCount = SlotRecordCount(run, slot::kSalespersons);
}

void OpenSalespersonMonthFile(Run& run, const std::string& code) {
  run.customers.SalespersonCode = code;
  OpenSlot(run, slot::kSalespersonMonth, SalespersonMonthFileName(code),
           SalespersonMonthRecord::kLength);
}

SalespersonMonthRecord ReadSalespersonMonth(Run& run, std::int64_t d) {
  // Zeroed beforehand, so bytes that the read leaves unfilled decode as 0.0.
  std::array<std::uint8_t, SalespersonMonthRecord::kLength> bytes{};
  ReadRecord(run, slot::kSalespersonMonth, d, bytes);
  return SalespersonMonthRecord::Decode(bytes);
}

void WriteSalespersonMonth(Run& run, std::int64_t d, const SalespersonMonthRecord& record) {
  WriteRecord(run, slot::kSalespersonMonth, d, record.Encode());
}

void OpenCustomerFiles(Run& run) {
  OpenSlot(run, slot::kCustomerList, kCustomerListFileName, NumberEntry::kLength);
  OpenSlot(run, slot::kCustomerIndex, kCustomerIndexFileName, NumberEntry::kLength);
}

void OpenPreviousCustomerFiles(Run& run) {
  OpenSlot(run, slot::kCustomerListPrevious, kCustomerListPreviousFileName, NumberEntry::kLength);
  run.customers.OldCustomerListCount = SlotRecordCount(run, slot::kCustomerListPrevious);
  OpenSlot(run, slot::kCustomerIndexPrevious, kCustomerIndexPreviousFileName, NumberEntry::kLength);
  run.customers.OldCustomerIndexCount = FindUsedCustomerCount(run, slot::kCustomerIndexPrevious);
}

std::int64_t FindUsedCustomerCount(Run& run, int slot) {
  // Only the free slots at the end are passed over. Decoded values 12, 0, 30, 0, 0 give 3: the gap
  // at position 2 stays inside the used part. An empty file skips the loop and gives 0.
  for (std::int64_t position = SlotRecordCount(run, slot); position >= 1; --position)
    if (DecodeStoredNumber(ReadEntry(run, slot, position).value) > 0) return position;
  return 0;
}

void RotateHistoryFiles(Run& run) {
  // Each open creates its file when missing, so the delete and the renames
  // below always find what they expect.
  for (const char* name :
       {kRunningHistoryFileName, kPreviousHistoryFileName, kOldestHistoryFileName}) {
    // A record length of 1 will do, since nothing is read. The slot is closed at once because the
    // next name uses it too, and the files are then deleted or renamed by name.
    OpenSlot(run, slot::kHistory, name, 1);
    CloseSlot(run, slot::kHistory);
  }
  // The order runs from oldest to newest, each step freeing the name that the next one needs.
  // Starting with the running file would meet the previous history still under its name.
  DeleteFile(run, kOldestHistoryFileName);
  RenameFile(run, kPreviousHistoryFileName, kOldestHistoryFileName);
  RenameFile(run, kRunningHistoryFileName, kPreviousHistoryFileName);
}

}  // namespace fm
