// A file name as the suite's programs write it: "FM00019.ARQ" in the data
// directory, "BKP\1260315.ZIP" in a folder of it, "\FRENTE\VENDA1.TXT" from
// the drive's root; either slash separates.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fm {

struct DosPath {
  bool fromDriveRoot = false;      // it began with a slash
  std::vector<std::string> parts;  // the names between slashes, empty ones left out
};

DosPath SplitDosPath(std::string_view name);

}  // namespace fm
