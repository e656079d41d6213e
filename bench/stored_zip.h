// A stored ZIP of data files, each read once with its CRC computed as it is
// written: the least a verified archive of them can cost, the floor the
// archive and closing benchmarks measure against.
#pragma once

#include <vector>

#include "platform/posix/data_file_listing.h"

namespace fm::bench {

// Writes the ZIP to `outFd` from the files of the directory `dirFd`; ends
// the benchmark on a read or write error.
void WriteStoredZip(int dirFd, const std::vector<posix::DataFile>& files, int outFd);

}  // namespace fm::bench
