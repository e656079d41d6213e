/*
 * Turns a program name into the path of an executable regular file. A name with a slash is checked
 * as it stands; a bare one is sought in the given directory in any letter case, then along the
 * PATH value exactly as spelled, and the first hit wins.
 */
#include "platform/program_lookup.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace fm {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  // A directory can pass the X_OK test too, so S_ISREG keeps one named like the program from being
  // returned.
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
  // A directory that cannot be opened gives no matches, and FindProgram goes on to PATH.
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir))
    if (SameIgnoringCase(entry->d_name, wanted)) names.emplace_back(entry->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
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
    // At the last entry end is npos, and substr stops at the string's end: "/bin::/opt" gives
    // "/bin", "" and "/opt". An empty pathEnv still gives one empty entry.
    const std::string entry = pathEnv.substr(start, end - start);
    if (std::string path = Join(entry.empty() ? "." : entry, program); IsExecutableFile(path))
      return path;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace fm
