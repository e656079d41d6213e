/*
 * Judges from what is on disk whether a directory may take a demo, and prepares one.
 * PrepareDemoDirectory does not repeat the check, so callers must ask NotADemoDirectory first.
 */
#include "demo_directory.h"

#include <fstream>
#include <system_error>

namespace fm::demo {

namespace fs = std::filesystem;

std::string NotADemoDirectory(const fs::path& dir) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as existing and is refused
  // below.
  if (!fs::exists(fs::symlink_status(dir, ec))) return "";
  if (!fs::is_directory(dir, ec)) return "exists and is not a directory";
  if (fs::exists(dir / kDemoMark, ec)) return "";
  const fs::directory_iterator first(dir, ec);
  if (ec) return "cannot be read: " + ec.message();
  if (first != fs::directory_iterator()) return "is not empty and was not made by fmdemo";
  return "";
}

void PrepareDemoDirectory(const fs::path& dir, bool fresh) {
  fs::create_directories(dir);
  if (fresh) {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) fs::remove_all(entry);
  }
  // Written after the emptying, which removes the old mark too.
  std::ofstream(dir / kDemoMark) << "made by fmdemo: a demo pharmacy; fmdemo --fresh (and "
                                    "scripts/demo) may empty this directory\n";
}

}  // namespace fm::demo
