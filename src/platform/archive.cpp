/*
 * Two tests on a name's characters alone; neither looks at the disk.
 */
#include "platform/archive.h"

namespace fm {

bool IsDataFileName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && dot + 1 < name.size() &&
         (name[dot + 1] == 'A' || name[dot + 1] == 'a');
}

bool StaysInOneFolder(const std::string& name) {
  // The explicit length 3 keeps the NUL in the searched set.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace fm
