/*
 * Looks a program up by name, puts the shared integers into the environment and replaces the
 * running process, so control comes back only as an exception.
 */
#include "platform/posix/exec_launcher.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/program_lookup.h"

namespace fm::posix {

namespace {

std::string CurrentDirectory() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
}

}  // namespace

ExecLauncher::ExecLauncher(std::string directory) : directory_(std::move(directory)) {}

void ExecLauncher::Start(const std::string& program, const SharedInts& shared) {
  const char* pathValue = std::getenv("PATH");
  const std::string pathEnv = pathValue != nullptr ? pathValue : "";
  // Only the message spells "." out as a full path; the search below gets directory_ as it was
  // given.
  const std::string where = (directory_ == "." ? CurrentDirectory() : directory_) + " (as " +
                            program + " or " + program +
                            ".EXE, any letter case) nor on PATH=" + pathEnv;
  const std::optional<std::string> path = FindProgram(program, directory_, pathEnv);
  if (!path) throw std::runtime_error("program " + program + " not found in " + where);

  // Set before execv, which passes the current environment on; if execv fails, the variable stays
  // set in this process.
  setenv("FM_SHARED", FormatSharedInts(shared).c_str(), 1);
  char* argv[] = {const_cast<char*>(path->c_str()), nullptr};
  execv(path->c_str(), argv);
  // Saved at once, since building the message can change errno.
  const int err = errno;
  throw std::runtime_error("cannot start " + *path + " (program " + program +
                           "): " + std::strerror(err));
}

}  // namespace fm::posix
