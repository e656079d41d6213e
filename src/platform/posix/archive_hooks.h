// Where a test steps into the safety archive's own work on the disk (the
// writing of the archive and of its kept copy): the points at which it may
// fail or stop that work, and each flush the work makes, told once it is
// made, so that a model of the disk can follow what stable storage holds.
// Unset in the program.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace fm::posix {

enum class ArchiveStep {
  Member,          // member k (from 1) is about to be written
  Written,         // the temporary archive is complete and synced, not yet read back
  Rename,          // it is checked and about to replace the previous archive
  SyncDirectory,   // it has replaced the previous one; the directory is about to be synced
  CopyBegin,       // a copy of the finished archive is about to be kept
  CopyRename,      // the copy is written and synced under its temporary name
  CopySyncFolder,  // it has its name, the older ones are dropped; the folder is about to be synced
};

struct ArchiveHooks {
  // Called at each step, on the thread that writes; may throw, DosError as a
  // failure of the disk, anything else to stop the work there.
  std::function<void(ArchiveStep step, std::size_t member)> beforeStep;
  // Told of each flush once made: "fsync NAME" of a file, "fsync directory
  // NAME" of a folder, with the descriptor flushed.
  std::function<void(const std::string& call, int fd)> onFlush;

  void Step(ArchiveStep step, std::size_t member = 0) const {
    if (beforeStep) beforeStep(step, member);
  }
  void Flushed(const std::string& call, int fd) const {
    if (onFlush) onFlush(call, fd);
  }
};

}  // namespace fm::posix
