// Which files the safety archive holds: every regular file directly in the
// data directory that is a data file (IsDataFileName), and those it is told
// to take besides; never a symbolic link, a directory or a device, nor the
// archive and its temporary file, nor a name that would not stay in one
// folder when restored (StaysInOneFolder: one with "\" in it).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/posix/archive_io.h"

namespace fm::posix {

struct DataFile {
  std::string name;  // bytes as the directory gives them
  std::uint64_t size = 0;
  std::time_t modified = 0;
  // Which file it is, so that a name that leads elsewhere by the time it is
  // read is noticed.
  dev_t device = 0;
  ino_t inode = 0;
};

// The temporary name the archive is written under: a DOS temporary
// extension, which never begins with "A", so that no listing of the data
// files takes it for one.
std::string TemporaryNameFor(const std::string& archiveName);

// The data files of the directory open as `dirFd`, and the files named
// `besides` (any letter case) that are there, sorted by their bytes so that
// the same files always give the same archive. Throws DosError.
std::vector<DataFile> ListDataFiles(int dirFd, const std::string& dirName,
                                    const std::string& archiveName,
                                    const std::vector<std::string>& besides = {});

// Opens `file` for reading, throwing DosError 75 when its name no longer
// leads to the same regular file, at least as long as listed (the listed
// bytes are the ones archived).
archive_io::Fd OpenDataFile(int dirFd, const DataFile& file);

}  // namespace fm::posix
