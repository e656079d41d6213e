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
//
// The roll-forward adds a line for each movement file it found other than
// its pass had read it, before it acts on what it found: records appended
// since, moved on to the new day's file, or another PC's damage, left in
// place. A restore then knows the new day's file from a damaged one, and
// --check can say what happened:
//   FMVVISTA.AMV: 40 bytes read (CRC 1A2B3C4D), the 20 after them moved on (CRC 5E6F7A8B)
//   FMAVP.AMV: 40 bytes read (CRC 1A2B3C4D), 20 bytes left: shrunk by another PC
//   FMCVP.AMV: 40 bytes read (CRC 1A2B3C4D), changed by another PC (CRC 0BADF00D now)
// A mark of one line, as closings before these lines wrote it, has none.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/archive_names.h"
#include "platform/archive.h"

namespace fm {

// What the roll-forward found of one movement file, when it was not what
// the file's pass had read and left.
struct MovementFileNote {
  enum class Kind { MovedOn, Shrunk, Changed };
  Kind kind = Kind::MovedOn;
  std::string name;
  std::int64_t readLength = 0;   // the bytes its pass read
  std::uint32_t readDigest = 0;  // their CRC-32
  // MovedOn: how many bytes came after those, now the new day's file, and
  // their CRC-32; Shrunk: the file's length now; Changed: the CRC-32 of its
  // first readLength bytes now.
  std::int64_t laterLength = 0;
  std::uint32_t laterDigest = 0;

  std::string Text() const;
  bool operator==(const MovementFileNote&) const = default;
};

struct MaintenanceMark {
  std::string closedDate;  // the movement date being closed, dd/mm/yy
  std::string nextDate;    // the date it moves on to
  std::uint32_t archiveDigest = 0;
  std::vector<MovementFileNote> notes = {};

  // Whether the closing it names had stored its new date, the movement date
  // now being `movementDate`: it was removing its previous versions when it
  // stopped, and the next closing finishes that. A closing to the same day
  // cannot tell from the date whether it stored it.
  bool MovedTheDateOn(const std::string& movementDate) const {
    return nextDate == movementDate && closedDate != nextDate;
  }

  std::string Encode() const;
  // nullopt for a mark that names no closing (empty, or not this line); a
  // line after the first that is no note is passed over.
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
