// Whether the mount that holds the data directory passes the closing's
// byte-range locks on to the other PCs, read from the mount table.
#pragma once

#include <filesystem>
#include <string>

#include "support/check_line.h"

namespace fm::check {

// The mount holding `dir` passes byte-range locks between PCs: not a cifs/smb3
// mount with nobrl or nolock, not an nfs mount with nolock or
// local_lock=all|posix. Not checked when no mount in `mountinfo` (the text of
// /proc/self/mountinfo) holds it.
Finding CheckNetworkLocks(const std::string& mountinfo, const std::filesystem::path& dir);

}  // namespace fm::check
