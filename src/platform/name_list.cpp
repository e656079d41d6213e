/*
 * Builds English phrases from names and counts, in plain functions that share no state.
 */
#include "platform/name_list.h"

namespace fm {

std::string Listed(const std::vector<std::string>& names) {
  const std::size_t shown = names.size() > kNamesListed ? kNamesListed : names.size();
  std::string text;
  for (std::size_t i = 0; i < shown; ++i) {
    // Compares with the full size, not `shown`: of 12 names the tenth still gets a comma, leaving
    // "and" for "2 more".
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  if (shown < names.size())
    text += " and " + std::to_string(names.size() - shown) + " more (" +
            std::to_string(names.size()) + " in all)";
  return text;
}

std::string FileCount(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " file" : " files");
}

}  // namespace fm
