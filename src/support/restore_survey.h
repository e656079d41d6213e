// What a restore finds in the data directory before it acts: the
// maintenance mark and the closing it names, the previous versions and any
// ".ANT" no closing makes, the files it answers for, the symbolic links
// among them, the movement date, and whether another PC holds one of them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files/maintenance_mark.h"
#include "platform/file_system.h"

namespace fm::support {

struct Survey {
  std::optional<std::string> markName;        // as on disk
  std::optional<MaintenanceMark> mark;        // nullopt: no mark, or one that names no closing
  std::vector<std::string> previousVersions;  // the closing's ".ANT", the mark aside
  std::vector<std::string> strays;            // ".ANT" no closing makes
  // The files the restore answers for: the data files (IsDataFileName) but
  // the previous versions and the archive, and those archived besides them
  // (ArchivedBesideTheDataFiles); only names that stay in one folder.
  std::vector<std::string> dataFiles;
  std::vector<std::string> files;  // every file of the directory, as named on disk
  // Symbolic links named like a file the restore answers for, or like a
  // previous version; none is among the names above.
  std::vector<FoundLink> links;
  std::string movementDate;  // of FMPARAM.ARQ; "" when it cannot be read
};

// Lists the data directory. Throws DosError when it cannot be listed.
Survey TakeSurvey(FileSystem& files);

// The first of `names` another PC has open (an exclusive open fails with
// 70), or nullopt when none. Opens nothing it does not close again, and
// creates nothing.
std::optional<std::string> HeldByAnotherPc(FileSystem& files,
                                           const std::vector<std::string>& names);

// Whether two DOS names are the same file name.
bool SameName(const std::string& a, const std::string& b);

}  // namespace fm::support
