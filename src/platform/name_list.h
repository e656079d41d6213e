// File names as the support technician reads them in one line of --check,
// --restore or the journal: "A, B and C". A directory may hold thousands of them (".ANT"
// left by years of stopped closings): past a screenful of names the line
// gives the first ones and how many more, and stays readable.
#pragma once

#include <string>
#include <vector>

namespace fm {

// How many names a list gives before it says how many more there are.
inline constexpr std::size_t kNamesListed = 10;

// "A", "A and B", "A, B and C"; past kNamesListed names "A, B, ... J and
// 1990 more (2000 in all)".
std::string Listed(const std::vector<std::string>& names);

// "1 file", "3 files".
std::string FileCount(std::size_t n);

}  // namespace fm
