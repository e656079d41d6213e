// The customer, salesperson and history files that the monthly maintenance
// touches. The closing reads them at no other time.
//
// FMCLIRL.ARQ (the customer list) and FMCLINDX.ARQ (the customer index), and
// their .ANT copies: one NumberEntry of 2 bytes per position, a customer
// number in stored form (DecodeStoredNumber). A stored 0 is a free slot;
// every other entry, negative ones included, is in use. The used part of the
// index runs from position 1 to its last entry whose decoded value is above 0.
//
// FMVENDED.ARQ: one 21-byte record per salesperson, never read inside; the
// record count is the number of salespersons.
//
// FM<code>V.ARQ, one per salesperson (code = AppendCheckDigit(n, 5)): 31
// records of one SalespersonMonthRecord, forty doubles:
//
//   offset width  field
//      0    80    Current1[10]   the running month's first group
//     80    80    Current2[10]   the running month's second group
//    160    80    Previous1[10]  Current1 at the last month change
//    240    80    Previous2[10]  Current2 at the last month change
//
// fmhistnm.arq (the running history), fmhistum.arq (the previous one) and
// fmhistum.xxx (the one before): contents belong to other programs; the
// closing only makes sure they exist and rotates them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace fm {

struct Run;

// The counts the customer and salesperson files were opened with, and the
// salesperson whose month file is open.
struct CustomerCounts {
  std::int64_t SalespersonCount = 0, OldCustomerListCount = 0, OldCustomerIndexCount = 0;
  std::string SalespersonCode;
};

inline constexpr const char* kCustomerListFileName = "FMCLIRL.ARQ";
inline constexpr const char* kCustomerIndexFileName = "FMCLINDX.ARQ";
inline constexpr const char* kCustomerListPreviousFileName = "FMCLIRL.ANT";
inline constexpr const char* kCustomerIndexPreviousFileName = "FMCLINDX.ANT";
inline constexpr const char* kSalespersonFileName = "FMVENDED.ARQ";
inline constexpr int kSalespersonRecordLength = 21;
inline constexpr const char* kRunningHistoryFileName = "fmhistnm.arq";
inline constexpr const char* kPreviousHistoryFileName = "fmhistum.arq";
inline constexpr const char* kOldestHistoryFileName = "fmhistum.xxx";

struct SalespersonMonthRecord {
  static constexpr int kLength = 320;
  static constexpr int kRecordsPerFile = 31;  // numbered 1 to 31

  std::array<double, 10> Current1{};
  std::array<double, 10> Current2{};
  std::array<double, 10> Previous1{};
  std::array<double, 10> Previous2{};

  static SalespersonMonthRecord Decode(std::span<const std::uint8_t> bytes);
  std::array<std::uint8_t, kLength> Encode() const;
};

// "FM" + code + "V.ARQ": the month file of the salesperson with that code.
std::string SalespersonMonthFileName(const std::string& code);

// Opens FMVENDED.ARQ shared in slot 7 and sets SalespersonCount to its
// record count. The caller closes it again.
void OpenSalespersonFile(Run& run);
// Opens the month file of salesperson `code` shared in slot 21, creating it
// empty when it is missing; SalespersonCode := code.
void OpenSalespersonMonthFile(Run& run, const std::string& code);
// Record d (1 to 31) of the month file in slot 21; beyond the end of the
// file it reads as all zeros.
SalespersonMonthRecord ReadSalespersonMonth(Run& run, std::int64_t d);
void WriteSalespersonMonth(Run& run, std::int64_t d, const SalespersonMonthRecord& record);

// Opens FMCLIRL.ARQ (slot 5) and FMCLINDX.ARQ (slot 11) shared, creating
// missing ones empty. Counts nothing.
void OpenCustomerFiles(Run& run);
// Opens FMCLIRL.ANT (slot 15) and FMCLINDX.ANT (slot 17) shared; sets
// OldCustomerListCount to the record count of the first and
// OldCustomerIndexCount to the used count of the second.
void OpenPreviousCustomerFiles(Run& run);
// The used count of a customer entry file open in `slot`: the position of
// its last entry whose decoded value is above 0 (so a negative stored entry
// counts as in use), or 0 when it has none. Reads from the end backwards.
std::int64_t FindUsedCustomerCount(Run& run, int slot);

// Makes sure the three history files exist, then drops the oldest and moves
// each of the other two one place back: fmhistum.arq becomes fmhistum.xxx,
// fmhistnm.arq becomes fmhistum.arq. Afterwards fmhistnm.arq does not exist.
void RotateHistoryFiles(Run& run);

}  // namespace fm
