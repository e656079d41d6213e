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

namespace fm::posix {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::string Join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// Names in `directory` equal to `wanted` without regard to letter case,
// sorted so that the choice among several is the same every run.
std::vector<std::string> CaseInsensitiveMatches(const std::string& directory,
                                                const std::string& wanted) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir))
    if (SameIgnoringCase(entry->d_name, wanted)) names.emplace_back(entry->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string CurrentDirectory() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
}

}  // namespace

std::optional<std::string> FindProgram(const std::string& program, const std::string& directory,
                                       const std::string& pathEnv) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) {
    if (IsExecutableFile(program)) return program;
    return std::nullopt;
  }
  for (const std::string& wanted : {program, program + ".EXE"})
    for (const std::string& name : CaseInsensitiveMatches(directory, wanted))
      if (std::string path = Join(directory, name); IsExecutableFile(path)) return path;

  // PATH as execvp reads it: an empty entry is the current directory.
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = pathEnv.find(':', start);
    const std::string entry = pathEnv.substr(start, end - start);
    if (std::string path = Join(entry.empty() ? "." : entry, program); IsExecutableFile(path))
      return path;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

ExecLauncher::ExecLauncher(std::string directory) : directory_(std::move(directory)) {}

void ExecLauncher::Start(const std::string& program, const SharedInts& shared) {
  const char* pathValue = std::getenv("PATH");
  const std::string pathEnv = pathValue != nullptr ? pathValue : "";
  const std::string where = (directory_ == "." ? CurrentDirectory() : directory_) + " (as " +
                            program + " or " + program +
                            ".EXE, any letter case) nor on PATH=" + pathEnv;
  const std::optional<std::string> path = FindProgram(program, directory_, pathEnv);
  if (!path) throw std::runtime_error("program " + program + " not found in " + where);

  setenv("FM_SHARED", FormatSharedInts(shared).c_str(), 1);
  char* argv[] = {const_cast<char*>(path->c_str()), nullptr};
  execv(path->c_str(), argv);
  const int err = errno;
  throw std::runtime_error("cannot start " + *path + " (program " + program +
                           "): " + std::strerror(err));
}

}  // namespace fm::posix
