// The roll-forward's end of the day's movement files: each one a pass or a
// merge read is compared with what it read. What other PCs appended since
// is not deleted unread: those records are the new day's first movements
// and become the file, in their order. A file as it was read is deleted, as
// is every other ".AMV" no pass read. A file that shrank or changed inside
// what was read is another PC's damage, left as found, and the closing stops
// before the new date.
#pragma once

namespace fm {

struct Run;

// The new day's movements of one file while they are written, before they
// take the file's name: never a data file's name (no ".A" extension).
inline constexpr const char* kMovedOnBeingWritten = "FMENCMOV.$MV";

// Expects the movement hold filled by the pass and the daily maintenance,
// and the maintenance mark written. Lets every PC that waited on a held file
// write first, then takes each file alone (waiting, through the trap, while
// another PC has it open: one that went on writing into a deleted file would
// lose what it wrote) and settles it:
//  - as read: deleted;
//  - grown: the records after those read are written to kMovedOnBeingWritten,
//    flushed, and put in the file's place in one step; the mark says so, on
//    the disk, before the first such file changes;
//  - shrunk, or changed in what was read: left as found; the mark and the
//    journal say so, and the run ends on the fatal screen (62 shrunk, 75
//    changed; throws HandOff).
// A movement file a merge looked for and did not find, there now, is the new
// day's already and stays. No ".AMV" at all is error 53, fatal. Nothing here
// is flushed but the mark and the new day's files: the deletions reach the
// disk with the roll-forward's next flush.
void SettleMovementFiles(Run& run);

}  // namespace fm
