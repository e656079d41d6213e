// Whether the closing can do to a folder's files what it will do to them:
// create one, lock it whole, write it to the disk, rename it and delete it.
// Tried on a scratch file through the closing's own FileSystem, so that a
// read-only or wrongly owned folder, or a mount whose locks do not work,
// shows before a closing, not halfway through one.
#pragma once

#include <string>

#include "platform/file_system.h"
#include "support/check_line.h"

namespace fm::check {

// The scratch file and its name after the rename. No program of the suite
// takes them for its own: their extension does not begin with "A" (the data
// files the safety archive takes, the .AMV files the closing deletes, the
// .ANT files of an interrupted maintenance).
inline constexpr const char* kScratchName = "FMCHECK.$$$";
inline constexpr const char* kScratchRenamedName = "FMCHECK.$$1";

// The trial in `folder`: "" for the data directory, or a folder of the
// FileSystem's names with its closing backslash ("\\FRENTE\\"). Scratch
// files an earlier check left (killed halfway) are deleted first, and the
// scratch files are gone again whatever fails. A failure names the
// operation, the folder on the host and the system's words.
Finding TryFileOperations(FileSystem& files, const std::string& folder);

}  // namespace fm::check
