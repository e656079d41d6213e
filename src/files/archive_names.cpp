#include "files/archive_names.h"

#include <strings.h>

#include <algorithm>

#include "files/customer_files.h"
#include "platform/archive.h"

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

bool IsArchivedName(const std::string& name) {
  auto same = [&](const std::string& other) {
    return strcasecmp(name.c_str(), other.c_str()) == 0;
  };
  const auto& besides = ArchivedBesideTheDataFiles();
  return (IsDataFileName(name) && !same(kSafetyArchiveName)) ||
         std::any_of(besides.begin(), besides.end(), same);
}

}  // namespace fm
