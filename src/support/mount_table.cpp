/*
 * Finds the mount that holds a directory by reading mount table text line by line, and judges from
 * its type and options whether locks reach other PCs. The directory is first made absolute with
 * its links resolved, then compared with each mount point, and the deepest match wins. Only that
 * mount's options are then looked at.
 */
#include "support/mount_table.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

namespace fm::check {

namespace fs = std::filesystem;

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The unescaped text of a mountinfo field (octal escapes for blanks and
// backslashes).
std::string Unescaped(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A backslash without three digits after it is kept as it stands.
    if (field[i] == '\\' && i + 3 < field.size() && IsDigit(field[i + 1]) &&
        IsDigit(field[i + 2]) && IsDigit(field[i + 3])) {
      // For example, \040 gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// Compares whole path components, not characters, so /mnt/data holds /mnt/data/x but not
// /mnt/database.
bool Contains(const fs::path& mountPoint, const fs::path& dir) {
  auto m = mountPoint.begin();
  auto d = dir.begin();
  for (; m != mountPoint.end(); ++m, ++d) {
    if (m->empty()) continue;  // a trailing separator
    if (d == dir.end() || *m != *d) return false;
  }
  return true;
}

// The mount of `mountinfo` holding `dir`, an absolute path without links.
std::optional<Mount> MountHoldingPath(const std::string& mountinfo, const fs::path& dir) {
  std::optional<Mount> best;
  std::size_t bestDepth = 0;
  std::istringstream lines(mountinfo);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string w; words >> w;) fields.push_back(w);
    // id parent major:minor root mount-point options [optional...] - type source super-options
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 6 || dash == fields.end() || fields.end() - dash < 3 ||
        dash - fields.begin() < 6)
      continue;
    Mount mount;
    // Unescaped only after the line is split into words; done earlier, a blank in the name would
    // break it into two fields.
    mount.mountPoint = Unescaped(fields[4]);
    // The number of optional fields varies, so the type and source are counted from the dash and
    // not from the start of the line.
    mount.type = *(dash + 1);
    mount.source = Unescaped(*(dash + 2));
    for (const std::string* list : {&fields[5], &*(dash + 3)}) {
      std::istringstream options(*list);
      for (std::string o; std::getline(options, o, ',');) mount.options.push_back(o);
    }
    const fs::path point(mount.mountPoint);
    if (!Contains(point, dir)) continue;
    // Depth counts path components: "/" is 1 and /mnt/data is 3, so the latter wins for a
    // directory below both.
    const std::size_t depth = std::distance(point.begin(), point.end());
    // A later mount on the same point hides the earlier one.
    if (!best || depth >= bestDepth) {
      best = std::move(mount);
      bestDepth = depth;
    }
  }
  return best;
}

// Mount points are compared by name alone, so a link left in `dir` could lead to the wrong mount.
// When resolving fails, `dir` is used as given.
fs::path Resolved(const fs::path& dir) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(fs::absolute(dir, ec), ec);
  return ec ? dir : canonical;
}

}  // namespace

bool Mount::HasOption(const std::string& option) const {
  return std::find(options.begin(), options.end(), option) != options.end();
}

std::optional<Mount> MountHolding(const std::string& mountinfo, const fs::path& dir) {
  return MountHoldingPath(mountinfo, Resolved(dir));
}

Finding CheckNetworkLocks(const std::string& mountinfo, const fs::path& dir) {
  const fs::path resolved = Resolved(dir);
  const std::optional<Mount> mount = MountHoldingPath(mountinfo, resolved);
  if (!mount)
    return NotChecked(std::string("no mount in ") + kMountTablePath + " holds " +
                      resolved.string());

  // Stays empty for other mount types, which therefore come out ok whatever their options.
  std::vector<std::string> lockOff;
  if (mount->type == "cifs" || mount->type == "smb3")
    lockOff = {"nobrl", "nolock"};
  else if (mount->type == "nfs" || mount->type == "nfs4")
    lockOff = {"nolock", "local_lock=all", "local_lock=posix"};
  for (const std::string& option : lockOff) {
    // Options match as whole words: local_lock=none does not count as local_lock=all.
    if (!mount->HasOption(option)) continue;
    return Wrong(mount->mountPoint + " is " + mount->type + " from " + mount->source +
                 " mounted with " + option +
                 ": the other PCs never see the closing's locks; remount it without " + option);
  }
  return Ok(mount->type + " on " + mount->mountPoint);
}

}  // namespace fm::check
