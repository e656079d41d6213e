// What `fmencmov --restore` makes of a day's movement file (".AMV"). The
// closing never writes into one, but other PCs may have appended to it since
// the safety archive was made, and the roll-forward may already have made
// it the new day's file. Their records are carried across the restore, never
// rolled back: the day is closed again with them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "files/maintenance_mark.h"

namespace fm::support {

struct MovementFileRestore {
  enum class Action {
    Keep,             // the file begins with the archived bytes: left as it is
    ArchivedThenNow,  // it is the new day's file: the day's bytes come back before it
    Archived,         // anything else: written back as archived
  };
  Action action = Action::Archived;
  // ArchivedThenNow: how many archived bytes come first (what the closing
  // had read of them, when the archive holds that).
  std::int64_t archivedFirst = 0;
  // What the technician is told of it; "" when it is restored as any file.
  std::string said;
};

// `name` as archived and as on disk now, and the mark of the closing that
// stopped. The new day's file is the one the mark says moved on, beginning
// with the bytes that moved.
MovementFileRestore ChooseMovementFileRestore(const std::string& name,
                                              std::span<const std::uint8_t> archived,
                                              std::span<const std::uint8_t> now,
                                              const MaintenanceMark& mark);

}  // namespace fm::support
