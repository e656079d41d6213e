// The names of the safety archive and of what lies beside it, in one place
// for the closing that writes them and the support's restore that reads
// them: the archive of the data directory; the folders where each closing's
// archive and printout are kept under a kept name (platform/kept_name.h:
// the date key of the day closed, "-2", "-3" ... for the same day closed
// again), where the platform keeps only the newest archives; the restore's
// folders; the maintenance mark with the name it is written under; and the
// files the archive holds besides the data files.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/kept_name.h"

namespace fm {

class FileSystem;
struct Run;

inline constexpr const char* kSafetyArchiveName = "FMENCMOV.BKP";
inline constexpr const char* kArchivesFolder = "BKP";
inline constexpr const char* kMaintenanceMarkName = "FMENCMOV.ANT";
// The mark while it is written, before it takes its name.
inline constexpr const char* kMarkBeingWritten = "FMENCMOV.$MK";

// The folder of the kept printouts (the journal lies there too); their
// extension and the kept archives' are kept_name.h's.
inline constexpr const char* kKeptCopyFolder = "RELAT";

// The kept archive of kept name `stem` ("1260315", "1260315-2"), as a name
// in the data directory: "BKP/1260315.ZIP".
std::string KeptArchiveName(const std::string& stem);
// Its file name inside kArchivesFolder: "1260315.ZIP".
std::string KeptArchiveFileName(const std::string& stem);

// The kept name the copies of a closing of the day `dateKey` take, given
// the file names in kArchivesFolder and in kKeptCopyFolder: one past the
// day's last closing found in either, so that a day closed again keeps its
// earlier copies; the day's last archive when the closing was `restarted`
// by the backup program and that archive has no printout yet (its first
// run kept it at the backup offer, before the paper, and this run's copy
// takes its place, as one closing's). The date key alone for the day's
// first closing; "" when `dateKey` is "".
std::string NextKeptStem(const std::string& dateKey, const std::vector<std::string>& archives,
                         const std::vector<std::string>& printouts, bool restarted);

// The kept name of this run's closing (of CurrentDate), chosen by
// NextKeptStem from the folders as they are at its first use and the same
// for the rest of the run while CurrentDate names that day: the printout
// and the archive of one closing carry one name.
const std::string& KeptCopyStem(Run& run);

// The names of the files in the data directory's folder `folder` (found in
// any letter case); empty when it is missing or cannot be read.
std::vector<std::string> FilesInFolder(FileSystem& files, const std::string& folder);

// A day named at the support's command line ("15/03/26", "1260315",
// "15/03/26-2", "1260315-2"; "-1" names the day's first closing) and the
// kept copy it names among `files`, the file names of a folder of copies
// with `extension` (kKeptArchiveExtension, kKeptCopyExtension).
struct KeptChoice {
  bool isDay = false;  // false: `day` names no day, and nothing is chosen
  std::string stem;    // the kept name taken
  // The day's other kept copies, oldest first, as stems, for the
  // technician to choose another.
  std::vector<std::string> others;
};
// A day without a closing number takes the day's last closing, `others`
// naming the earlier ones. A copy that is not there takes the name it
// would have, for the caller to report missing.
KeptChoice ChooseKept(const std::string& day, const std::vector<std::string>& files,
                      const std::string& extension);

// For the technician, when the day of `choice` has other kept copies:
// "taking NAME, closing 2 of 15/03/26 (the last); also kept: 15/03/26-1
// (NAME)", each NAME as `named` gives it for a stem; "" when it has none.
std::string KeptChoiceNote(const KeptChoice& choice,
                           const std::function<std::string(const std::string&)>& named);

// The folder a restore started at `stamp` ("20260315-221503") moves what it
// replaces into: BKP/RESTORE-20260315-221503, or with "-2", "-3" ... for the
// `n`th try when that name is taken (n from 1).
std::string RestoreFolderName(const std::string& stamp, int n);

// What the safety archive holds besides the data files: the files a closing
// deletes or overwrites that are no data files (the oldest history file,
// deleted by the month-end rotation), so that a restore puts them back too.
// Only the restore reads these members.
const std::vector<std::string>& ArchivedBesideTheDataFiles();

// Whether the safety archive takes a file of this name (any letter case): a
// data file, the archive itself aside, or one it holds besides them.
bool IsArchivedName(const std::string& name);

}  // namespace fm
