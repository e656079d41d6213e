#include "platform/posix/data_file_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/archive.h"
#include "platform/dos_error.h"
#include "platform/posix/archive_io.h"

namespace fm::posix {
namespace {

using archive_io::EqualIgnoringCase;
using archive_io::ThrowSystem;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::string TemporaryNameFor(const std::string& archiveName) {
  const auto dot = archiveName.rfind('.');
  return archiveName.substr(0, dot) + ".$$$";
}

std::vector<DataFile> ListDataFiles(int dirFd, const std::string& dirName,
                                    const std::string& archiveName,
                                    const std::vector<std::string>& besides) {
  const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) ThrowSystem(errno, "open directory", dirName);
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listFd));
  if (!dir) {
    const int err = errno;
    ::close(listFd);
    ThrowSystem(err, "open directory", dirName);
  }
  const std::string temporaryName = TemporaryNameFor(archiveName);
  // An earlier writer left "<temporary>.XXXXXX" files when it crashed; one
  // may have a random extension beginning with "A".
  const std::string leftoverPrefix = temporaryName + ".";
  std::vector<DataFile> files;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) ThrowSystem(errno, "read directory", dirName);
      break;
    }
    std::string name = entry->d_name;
    const bool taken = IsDataFileName(name) ||
                       std::any_of(besides.begin(), besides.end(), [&](const std::string& b) {
                         return EqualIgnoringCase(name, b);
                       });
    if (!taken || !StaysInOneFolder(name)) continue;
    if (EqualIgnoringCase(name, archiveName) || EqualIgnoringCase(name, temporaryName)) continue;
    if (name.size() > leftoverPrefix.size() &&
        EqualIgnoringCase(name.substr(0, leftoverPrefix.size()), leftoverPrefix)) {
      continue;
    }
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // deleted since it was listed
      ThrowSystem(errno, "stat", name);
    }
    if (!S_ISREG(st.st_mode)) continue;
    files.push_back(DataFile{std::move(name), static_cast<std::uint64_t>(st.st_size), st.st_mtime,
                             st.st_dev, st.st_ino});
  }
  std::sort(files.begin(), files.end(),
            [](const DataFile& a, const DataFile& b) { return a.name < b.name; });
  return files;
}

archive_io::Fd OpenDataFile(int dirFd, const DataFile& file) {
  // O_NONBLOCK: a FIFO put in the file's place cannot hang the closing.
  const int fd =
      ::openat(dirFd, file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP) {
      throw DosError(dos::kPathFileAccess, "archive " + file.name + ": became a symbolic link");
    }
    ThrowSystem(errno, "open", file.name);
  }
  archive_io::Fd owned(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) ThrowSystem(errno, "stat", file.name);
  // A file that only grew since it was listed (another PC appended a sale)
  // gives the bytes it had then, which are an earlier state of it; one
  // replaced or cut short has no such state left to read.
  if (!S_ISREG(st.st_mode) || st.st_dev != file.device || st.st_ino != file.inode ||
      static_cast<std::uint64_t>(st.st_size) < file.size) {
    throw DosError(dos::kPathFileAccess, "archive " + file.name + ": changed while archived");
  }
  return owned;
}

}  // namespace fm::posix
