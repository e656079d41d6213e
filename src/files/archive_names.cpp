#include "files/archive_names.h"

#include "files/customer_files.h"

namespace fm {

std::string KeptArchiveFileName(const std::string& dateKey) {
  return dateKey + ".ZIP";
}

std::string KeptArchiveName(const std::string& dateKey) {
  return std::string(kArchivesFolder) + "/" + KeptArchiveFileName(dateKey);
}

std::string RestoreFolderName(const std::string& stamp, int n) {
  std::string name = std::string(kArchivesFolder) + "/RESTORE-" + stamp;
  if (n > 1) name += "-" + std::to_string(n);
  return name;
}

const std::vector<std::string>& ArchivedBesideTheDataFiles() {
  static const std::vector<std::string> names = {kOldestHistoryFileName};
  return names;
}

}  // namespace fm
