// Whether the suite's DOS and Windows PCs, reaching the data directory
// through a Samba share of this machine, and the closing see each other: the
// share's locking settings, and whether the closing's exclusive opens can see
// a PC's open at all (leases, sole_open.h in the platform).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/check_line.h"

namespace fm::check {

// One line for each locking setting of every share whose path holds
// `dataDir`, as `testparm` (the text of "testparm -s -v", nullopt when
// Samba is not installed) gives them, each naming the setting to change:
//   posix locking       must be yes: with no, neither side sees the other's
//                       locks;
//   strict locking      yes: with the default Auto, a PC with a batch oplock
//                       may write into records the closing holds locked;
//   kernel share modes  must be no: with yes every open of a PC fails.
// One line not checked when no share serves the directory.
std::vector<CheckLine> CheckSambaShares(const std::optional<std::string>& testparm,
                                        const std::filesystem::path& dataDir);

// Whether an exclusive open of the closing sees a PC's open of a data file
// (through the file server, or of a local program): it needs a lease, which
// the file system of the data directory must grant (tried on a scratch file
// through `files`), and the files' owner or the right to lease any file.
// `notOurs` names the data files another user owns; `mayLeaseAny` is true
// with CAP_LEASE.
Finding CheckSoleOpens(FileSystem& files, const std::vector<std::string>& notOurs,
                       bool mayLeaseAny);

}  // namespace fm::check
