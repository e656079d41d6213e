// Which directories a demo pharmacy may be written into, so that a demo
// never replaces a shop's data: one that does not exist yet, an empty one,
// or one a demo made before, which holds the mark kDemoMark. fmdemo holds
// the rule and leaves the mark; scripts/demo starts a demo over through
// fmdemo --fresh, so the two cannot disagree.
#pragma once

#include <filesystem>
#include <string>

namespace fm::demo {

inline constexpr const char* kDemoMark = ".fmencmov-demo";

// Why `dir` is not a demo's to write, as the end of a sentence that begins
// with its name ("is not empty and was not made by fmdemo"); "" when it is.
std::string NotADemoDirectory(const std::filesystem::path& dir);

// Makes `dir` (and its parents) and leaves the mark in it; with `fresh`,
// everything else in it goes first, so that the demo starts over. Only for a
// directory NotADemoDirectory accepts. Throws std::filesystem::filesystem_error.
void PrepareDemoDirectory(const std::filesystem::path& dir, bool fresh);

}  // namespace fm::demo
