// The suite's data files in the data directory, as the closing reads them:
// each one's name, its record length, and what is lost when it is empty.
// Used by --check to show a damaged file before a closing archives it as it
// is and builds the next day on it.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/check_line.h"

namespace fm::check {

struct DataFileKind {
  // The file's name; "#" stands for a digit (the code in the names of the
  // agreement and salesperson month files). Letter case is ignored.
  std::string name;
  int recordLength = 0;
  // What the closing would lose, or do wrong, on an empty file; "" when an
  // empty one is normal (no movement of that kind, no entry open).
  std::string whenEmpty;
};

const std::vector<DataFileKind>& DataFileKinds();
// The kind of the file named `name`; nullptr when it is no data file.
const DataFileKind* DataFileKindOf(const std::string& name);

// Every data file of the data directory whose length is not a whole number
// of its records (its last record cut short), or that is empty where the
// closing needs what it holds, named with the bytes in excess; and every
// symbolic link in a data file's place, which the closing refuses. Files
// that are missing are not looked for here.
Finding CheckDataFiles(FileSystem& files);

}  // namespace fm::check
