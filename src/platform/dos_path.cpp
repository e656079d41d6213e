/*
 * Cuts a name at either slash in one pass.
 */
#include "platform/dos_path.h"

namespace fm {

DosPath SplitDosPath(std::string_view name) {
  DosPath path;
  std::size_t i = 0;
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) {
    path.fromDriveRoot = true;
    i = 1;
  }
  while (i <= name.size()) {
    std::size_t end = name.find_first_of("\\/", i);
    if (end == std::string_view::npos) end = name.size();
    // Doubled or trailing slashes give an empty piece, dropped here: "A\\B\" yields A and B.
    if (end > i) path.parts.emplace_back(name.substr(i, end - i));
    i = end + 1;
  }
  return path;
}

}  // namespace fm
