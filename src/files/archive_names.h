// The names of the safety archive and of what lies beside it, in one place
// for the closing that writes them and the support's restore that reads
// them: the archive of the data directory, the folder where each closing's
// archive is kept under the date key of the day closed (the platform keeps
// there only the newest, which it knows by that form: seven digits and
// ".ZIP"), the restore's folders in it, the maintenance mark with the name
// it is written under, and the files the archive holds besides the data
// files.
#pragma once

#include <string>
#include <vector>

namespace fm {

inline constexpr const char* kSafetyArchiveName = "FMENCMOV.BKP";
inline constexpr const char* kArchivesFolder = "BKP";
inline constexpr const char* kMaintenanceMarkName = "FMENCMOV.ANT";
// The mark while it is written, before it takes its name.
inline constexpr const char* kMarkBeingWritten = "FMENCMOV.$MK";

// The kept archive of the day whose date key is `dateKey` ("1260315"), as
// a name in the data directory: "BKP/1260315.ZIP".
std::string KeptArchiveName(const std::string& dateKey);
// Its file name inside kArchivesFolder: "1260315.ZIP".
std::string KeptArchiveFileName(const std::string& dateKey);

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
