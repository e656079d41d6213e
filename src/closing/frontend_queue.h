// The sales front end's quote files in \FRENTE. At every closing they are
// emptied when no quote in them is pending; otherwise the user may have the
// pending quotes of both gathered into VENDA1.TXT, VENDA2.TXT left empty.
// FLAG.TXT ("1" CR LF) tells the front end that its files were tidied.
//
// SaleQueueRecord, 44 bytes (VENDA1.TXT, VENDA2.TXT, VENDA.TMP):
//   offset  width  field
//   0       40     the quote, as the front end wrote it (kept as is)
//   40      1      DoneMark: "X" done, anything else pending
//   41      3      front end's bytes (kept as is)
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace fm {

struct Run;

struct SaleQueueRecord {
  static constexpr int kLength = 44;
  static constexpr std::size_t kDoneMarkAt = 40;

  std::array<std::uint8_t, kLength> raw{};  // every byte, written back unchanged
  char DoneMark = ' ';

  bool Done() const { return DoneMark == 'X'; }

  static SaleQueueRecord Decode(std::span<const std::uint8_t, kLength> bytes);
  std::array<std::uint8_t, kLength> Encode() const;
};

inline const std::string kQueueFile1 = "\\FRENTE\\VENDA1.TXT";
inline const std::string kQueueFile2 = "\\FRENTE\\VENDA2.TXT";
inline const std::string kQueueWorkFile = "\\FRENTE\\VENDA.TMP";
// The new VENDA1.TXT of a compaction, until it takes that name.
inline const std::string kQueueNewFile = "\\FRENTE\\VENDA1.$$$";
inline const std::string kQueueFlagFile = "\\FRENTE\\FLAG.TXT";

// The quote files count records and kept quotes in 16-bit integers: a file
// being compacted may hold this many records at most (error 6 beyond).
inline constexpr std::int64_t kMaxQueueRecords = 32767;

// Opens a quote file shared in its slot (creating it empty when missing) and
// reads its whole records up to the first pending one; closes the slot.
// True when a pending quote was found.
bool ScanQueueFile(Run& run, const std::string& name);

// The quote step of the closing. Ends normally when the closing goes on;
// "N" or ESC at "Prosseguir" returns to the menu (throws HandOff).
void TidyFrontEndQueue(Run& run);

}  // namespace fm
