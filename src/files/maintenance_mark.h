// FMENCMOV.ANT, the mark of a maintenance under way. The month-end and daily
// maintenance change files in place (the statistics, the month counters)
// before they move any file aside to ".ANT": a closing stopped between would
// otherwise start again unblocked and count the day twice. The mark is an
// ".ANT" file of its own, on the disk before the first change; the
// roll-forward deletes it last of all.
//
// It holds one line of text saying which closing it belongs to and which
// safety archive brings the files back:
//   closing of 15/03/26, next movement date 16/03/26, safety archive 1A2B3C4D
// (the archive's digest, see ArchiveDigest). A mark written before it held
// this line is empty, and names no closing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/archive.h"

namespace fm {

inline constexpr const char* kMaintenanceMarkName = "FMENCMOV.ANT";
// The mark while it is written, before it takes its name.
inline constexpr const char* kMarkBeingWritten = "FMENCMOV.$MK";

struct MaintenanceMark {
  std::string closedDate;  // the movement date being closed, dd/mm/yy
  std::string nextDate;    // the date it moves on to
  std::uint32_t archiveDigest = 0;

  std::string Encode() const;
  // nullopt for a mark that names no closing (empty, or not this line).
  static std::optional<MaintenanceMark> Decode(std::span<const std::uint8_t> bytes);
  bool operator==(const MaintenanceMark&) const = default;
};

// A digest of an archive's members (names, sizes and CRCs, in order), which
// tells one safety archive from another without reading their data.
std::uint32_t ArchiveDigest(const std::vector<ArchiveMember>& members);

// Whether `name` is the mark's, in any letter case.
bool IsMaintenanceMark(const std::string& name);

// Whether `name` (any letter case) is a previous version a closing makes:
// the walk-in and agreement entry files, the customer and product index and
// list files, and the mark itself. Any other ".ANT" is no closing's.
bool IsClosingsPreviousVersion(const std::string& name);

}  // namespace fm
