// The archives kept beside the current one: each closing's safety archive
// under its date key in a folder of the data directory, the newest few kept,
// so that a file found damaged days later can be taken from an older one.
#pragma once

#include <filesystem>
#include <string>

namespace fm::posix {

// Keeps `archive` as `dir`/`copyName` (the folder made when missing): as a
// second name of the same file where the file system allows it, otherwise
// as a copy; in both cases under a temporary name first, synced and renamed,
// so that a stop midway leaves no half copy under the real name. The archive
// is never written in place (each closing writes a new one and renames it),
// so a second name keeps today's archive when tomorrow's replaces it. Then
// only the newest `keep` archives named by a date key (seven digits, ".ZIP",
// any letter case) stay in `dir`. Returns "" when done, else what went wrong.
std::string KeepArchiveCopy(const std::filesystem::path& archive, const std::filesystem::path& dir,
                            const std::string& copyName, int keep);

}  // namespace fm::posix
