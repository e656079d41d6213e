// The archives kept beside the current one: each closing's safety archive
// under its date key in a folder of the data directory, the newest few kept,
// so that a file found damaged days later can be taken from an older one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/archive.h"
#include "platform/posix/archive_hooks.h"

namespace fm::posix {

// Keeps `archive` as `dir`/`copyName` (the folder made when missing), as a
// file of its own: a clone sharing the archive's blocks where the file
// system can make one (a later write to either never reaches the other),
// otherwise a copy. Either is made under a temporary name, synced, renamed
// and the folder synced, so that a stop midway leaves no half copy under
// the real name and a copy kept is on the disk. A copy that would leave
// less than `reserve` bytes free drops the oldest archives with a kept name
// (kept_name.h, ".ZIP" in any letter case) first, as long as dropping them
// can make the room, and then once the copy is in place only the newest
// `keep` of them stay in `dir`, oldest by day and then by the day's closing.
// `hooks` are told of each step and flush.
KeptCopy KeepArchiveCopy(const std::filesystem::path& archive, const std::filesystem::path& dir,
                         const std::string& copyName, int keep, std::uint64_t reserve,
                         const ArchiveHooks& hooks = {});

}  // namespace fm::posix
