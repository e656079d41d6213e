#include "support/write_trial.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dos_error.h"

namespace fm::check {

namespace {

// The system's words of a failure: the platform says "operation name: words".
std::string SystemWords(const DosError& error) {
  const std::string what = error.what();
  const std::size_t colon = what.find(": ");
  return colon == std::string::npos ? what : what.substr(colon + 2);
}

// Deletes whichever of `names` exists; the names that could not be deleted.
std::vector<std::string> Remove(FileSystem& files, const std::vector<std::string>& names) {
  std::vector<std::string> left;
  for (const std::string& name : names) {
    try {
      if (files.Exists(name)) files.Delete(name);
    } catch (const DosError&) {
      left.push_back(name);
    }
  }
  return left;
}

}  // namespace

Finding TryFileOperations(FileSystem& files, const std::string& folder) {
  const std::string scratch = folder + kScratchName;
  const std::string renamed = folder + kScratchRenamedName;
  const std::string where = files.HostPath(folder).string();
  // What is being done, as the technician reads it after "cannot".
  std::string doing;
  std::unique_ptr<RecordFile> file;
  try {
    for (const std::string& leftover : {scratch, renamed}) {
      doing = "delete " + leftover.substr(folder.size()) + ", left by an earlier check,";
      if (files.Exists(leftover)) files.Delete(leftover);
    }
    static constexpr std::array<std::uint8_t, 16> kRecord = {
        'f', 'm', 'e', 'n', 'c', 'm', 'o', 'v', ' ', '-', '-', 'c', 'h', 'e', 'c', 'k'};
    doing = std::string("create ") + kScratchName;
    file = files.Open(scratch, static_cast<int>(kRecord.size()), ShareMode::Shared);
    doing = std::string("lock ") + kScratchName;
    file->LockWhole();
    // Written under the lock, as the closing writes, and made to reach the
    // disk, where a full disk or a failing share shows.
    doing = std::string("write ") + kScratchName;
    file->Write(1, kRecord);
    file->Sync();
    doing = std::string("unlock ") + kScratchName;
    file->UnlockWhole();
    doing = std::string("close ") + kScratchName;
    file->Close();
    file.reset();
    doing = std::string("rename ") + kScratchName + " to " + kScratchRenamedName;
    files.Rename(scratch, renamed);
    doing = std::string("delete ") + kScratchRenamedName;
    files.Delete(renamed);
  } catch (const DosError& error) {
    file.reset();  // its descriptor closed, its locks gone
    std::string text = "cannot " + doing + " in " + where + ": " + SystemWords(error) +
                       " (DOS error " + std::to_string(error.number) + ")";
    for (const std::string& name : Remove(files, {scratch, renamed}))
      text += "; " + name.substr(folder.size()) + " is left there";
    return Wrong(text);
  }
  return Ok(std::string(kScratchName) + " created, locked, written, renamed and deleted in " +
            where);
}

}  // namespace fm::check
