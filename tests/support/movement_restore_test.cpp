/*
 * Checks what a restore does with a movement file, given its archived bytes, its present bytes and
 * the notes in a maintenance mark. Records builds the small files, MovedOn builds a mark with one
 * note, and ChooseMovementFileRestore picks the action that the table compares with the expected
 * one.
 */
#include "support/movement_restore.h"

#include <gtest/gtest.h>

#include "format/crc32.h"

namespace fm::support {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Action = MovementFileRestore::Action;

// Each mark becomes a record of 20 equal bytes, so {1, 2} gives 40 bytes and the offsets expected
// below are multiples of 20.
Bytes Records(std::initializer_list<std::uint8_t> marks) {
  Bytes bytes;
  for (std::uint8_t m : marks) bytes.insert(bytes.end(), 20, m);
  return bytes;
}

// The note of a roll-forward that had read `read` and moved `later` on.
MaintenanceMark MovedOn(const Bytes& read, const Bytes& later, const char* name = "FMVVISTA.AMV") {
  MaintenanceMark mark{"31/03/26", "01/04/26", 1};
  // The note holds only the size and CRC of both states, not their bytes.
  mark.notes.push_back({MovementFileNote::Kind::MovedOn, name,
                        static_cast<std::int64_t>(read.size()), Crc32(0, read),
                        static_cast<std::int64_t>(later.size()), Crc32(0, later)});
  return mark;
}

TEST(MovementRestore, AppendedRecordsAreCarriedAcrossTheRestore) {
  // Without notes, the choice rests on the two contents alone.
  const MaintenanceMark none{"31/03/26", "01/04/26", 1};
  const Bytes day = Records({1, 2});
  struct Case {
    const char* what;
    Bytes archived, now;
    MaintenanceMark mark;
    Action action;
    // Bytes of the archive to put before the present file, 0 unless the action is ArchivedThenNow.
    // With 60 bytes archived and 40 noted it is 40; with only 20 archived it is 20.
    std::int64_t archivedFirst;
  } cases[] = {
      {"as archived", day, day, none, Action::Keep, 0},
      {"appended to since the archive", day, Records({1, 2, 3}), none, Action::Keep, 0},
      {"the new day's file", day, Records({3}), MovedOn(day, Records({3})), Action::ArchivedThenNow,
       40},
      {"the new day's file, appended to since", day, Records({3, 4}), MovedOn(day, Records({3})),
       Action::ArchivedThenNow, 40},
      // The archive read a record the closing read only after: it comes once.
      {"archived with a record the pass did not read", Records({1, 2, 3}), Records({3}),
       MovedOn(day, Records({3})), Action::ArchivedThenNow, 40},
      // The archive was made before a record the closing read: what it holds
      // comes first, and the technician is told.
      {"archived without a record the pass read", Records({1}), Records({3}),
       MovedOn(day, Records({3})), Action::ArchivedThenNow, 20},
      {"already restored, run again", day, Records({1, 2, 3}), MovedOn(day, Records({3})),
       Action::Keep, 0},
      {"the note of another file", day, Records({3}), MovedOn(day, Records({3}), "FMAVP.AMV"),
       Action::Archived, 0},
      {"another PC's damage", day, Records({1, 9}), none, Action::Archived, 0},
      {"shrunk", day, Records({1}), none, Action::Archived, 0},
  };
  for (const Case& c : cases) {
    // The name is given in lower case while the note has capitals, so matching must ignore case.
    const MovementFileRestore restore =
        ChooseMovementFileRestore("fmvvista.amv", c.archived, c.now, c.mark);
    EXPECT_EQ(restore.action, c.action) << c.what;
    EXPECT_EQ(restore.archivedFirst, c.archivedFirst) << c.what;
  }
  // The table leaves the message unchecked; this covers it for the short archive.
  EXPECT_NE(ChooseMovementFileRestore("FMVVISTA.AMV", Records({1}), Records({3}),
                                      MovedOn(day, Records({3})))
                .said.find("does not hold"),
            std::string::npos);
}

}  // namespace
}  // namespace fm::support
