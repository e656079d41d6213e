// The mount table (the text of /proc/self/mountinfo) read for the mount that
// holds the data directory, and the checks of that mount: whatever --check
// says of how the data directory is mounted is decided here, from the text
// handed in, so that a test gives it a mount table as a string.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/check_line.h"

namespace fm::check {

// Where this process's mount table is read from.
inline constexpr const char* kMountTablePath = "/proc/self/mountinfo";

struct Mount {
  std::string mountPoint;  // octal escapes undone, as are the source's
  std::string type;        // "ext4", "cifs", "nfs4" ...
  std::string source;      // "/dev/sda1", "//server/share" ...
  // The per-mount options, then the per-superblock ones, each one word
  // ("rw", "nobrl", "local_lock=all").
  std::vector<std::string> options;

  bool HasOption(const std::string& option) const;
};

// The mount of `mountinfo` that holds `dir` (made absolute, its links
// resolved as far as it exists): the deepest mount point containing it, and
// of several on the same point the last, which hides the others. nullopt
// when none does; lines that are not mount entries are passed over.
std::optional<Mount> MountHolding(const std::string& mountinfo, const std::filesystem::path& dir);

// The mount holding `dir` passes byte-range locks between PCs: not a cifs/smb3
// mount with nobrl or nolock, not an nfs mount with nolock or
// local_lock=all|posix. Not checked when no mount in `mountinfo` holds it.
Finding CheckNetworkLocks(const std::string& mountinfo, const std::filesystem::path& dir);

}  // namespace fm::check
