#include "platform/file_system.h"

#include <algorithm>
#include <string>

#include "platform/dos_error.h"

namespace fm {

std::int64_t RecordFile::RecordOffset(std::int64_t n) const {
  if (n < 1) throw DosError(63, "record number " + std::to_string(n));
  return (n - 1) * RecordLength();
}

void RecordFile::Read(std::int64_t n, std::span<std::uint8_t> record) {
  const std::size_t got = ReadAt(RecordOffset(n), record);
  std::fill(record.begin() + static_cast<std::ptrdiff_t>(got), record.end(), 0);
}

void RecordFile::Write(std::int64_t n, std::span<const std::uint8_t> record) {
  const std::int64_t at = RecordOffset(n);
  std::size_t done = 0;
  while (done < record.size())
    done += WriteAt(at + static_cast<std::int64_t>(done), record.subspan(done));
}

void FileSystem::DeleteEach(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    try {
      Delete(name);
    } catch (const DosError& e) {
      // A network file system can report a deletion it has done as not
      // found (the reply to a retransmitted request): the name tells.
      if (e.number != dos::kFileNotFound || Exists(name)) throw;
    }
  }
}

}  // namespace fm
