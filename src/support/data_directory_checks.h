// The checks of `fmencmov --check` that read the data directory and the
// drive root: what the closing needs to find there before it starts. They
// only list directories and open files for reading.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "support/check_line.h"

namespace fm::check {

// FM_NAME_OFFSET's value, as the closing reads it; nullopt when it is not a
// whole number in -32768..32767.
std::optional<int> ParseNameOffset(const std::string& text);

// FMPARAM.ARQ (any letter case) holds a whole 500-byte record whose shop name
// decodes with `nameOffset` (FM_NAME_OFFSET, "" for the default) and whose
// movement date is dd/mm/yy.
Finding CheckParameterFile(const std::filesystem::path& dataDir, const std::string& nameOffset);
// No ".ANT" file (any letter case): one would block the closing. The mark's
// notes of the movement files, when it has any, are told with them. Those a
// closing that had stored its new date left are ok: the next closing
// removes them.
Finding CheckInterruptedMaintenance(const std::filesystem::path& dataDir);
// A FRENTE folder (any letter case) under the drive root.
Finding CheckFrontEndFolder(const std::string& driveRoot);
// Free space at least twice the data files the closing archives and rewrites
// (every *.ARQ and *.AMV file of `dataDir`, any letter case).
Finding CheckDiskSpace(const std::filesystem::path& dataDir,
                       std::optional<std::uint64_t> availableBytes);

}  // namespace fm::check
