// `fmencmov --restore`: the support technician's way back from a closing
// that stopped in its maintenance, and from a data file found damaged days
// later. It says what it found before it acts, refuses (changing nothing)
// unless everything checks out, and throws nothing away: every file it
// replaces or removes is first moved into a folder BKP/RESTORE-<date and
// time> of the data directory, so that the interrupted state can be looked
// at afterwards and the restore undone by hand. Stopped at any point, it
// completes the same way when run again.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/file_system.h"
#include "platform/journal.h"

namespace fm::support {

// What a restore works with; `stamp` names its folder ("20260315-221503").
struct RestoreContext {
  FileSystem& files;
  Archive& archive;
  Journal& journal;
  std::FILE* out;
  std::string stamp;
};

// Brings every data file back to how it was before the closing that
// FMENCMOV.ANT names: each member of FMENCMOV.BKP written again (through a
// temporary name, synced, renamed; the oldest history file too, which the
// archive holds besides the data files), the files that closing made and
// the archive does not hold removed, the previous versions (".ANT") and the
// mark removed last. The records other PCs appended to a movement file are
// kept, also those the roll-forward had moved on to the new day
// (movement_restore.h). A member whose name would not stay in the data
// directory is said and left out. Refuses when there is nothing to restore
// (no mark); when previous versions lie there with no mark to name their
// closing, after saying what each holds against the file now and which days
// kept archives can bring back (RestoreFromDay is then the way out); when
// that closing had already moved the date on, when an
// ".ANT" no closing makes lies there, when a data file is a
// symbolic link that leads somewhere (one that leads nowhere is moved aside
// as a file would be), when the archive is missing, damaged or not the one
// that closing made, and when another PC has a data file open. Returns the
// exit status: 0 restored, 1 refused.
int RestoreInterruptedClosing(const RestoreContext& context);

// Restores the data files `names` (any letter case) from the archive kept
// for `day` (dd/mm/yy, or its date key) in BKP, with the same checks: only
// while no closing is under way (nor stopped with its mark), the archive
// whole, each name
// one of its members, and no other PC holding any data file open or locked
// (a closing running holds FMPARAM.ARQ). Previous versions no mark names
// are moved aside with what the files replace, and then no longer block the
// closing. Nothing replaced, no folder is made. Returns 0 or 1 as above; 2
// when `day` is not a date.
int RestoreFromDay(const RestoreContext& context, const std::string& day,
                   const std::vector<std::string>& names);

}  // namespace fm::support
