/*
 * Runs the real zip archive and makes planned steps of it fail. The constructor hooks BeforeStep
 * into the archive, queued faults wait in faults_ until a matching step comes, and the hook then
 * throws the chosen DOS error in place of that step. The mutex guards the list because steps
 * arrive on the archive's thread while a test may be queueing faults.
 */
#include "platform/fake/faulty_archive.h"

#include <algorithm>

#include "platform/dos_error.h"

namespace fm {

FaultyArchive::FaultyArchive(std::filesystem::path dataDir) {
  posix::ArchiveWriteOptions options;
  options.hooks.beforeStep = [this](posix::ArchiveStep step, std::size_t member) {
    BeforeStep(step, member);
  };
  real_ = std::make_unique<posix::ZipArchive>(std::move(dataDir), std::move(options));
}

void FaultyArchive::FailMember(std::size_t k, int dosNumber, bool forGood) {
  std::lock_guard lock(mutex_);
  faults_.push_back(Fault{posix::ArchiveStep::Member, k, dosNumber, forGood});
}

void FaultyArchive::FailPutInPlace(int dosNumber, bool forGood) {
  std::lock_guard lock(mutex_);
  faults_.push_back(Fault{posix::ArchiveStep::Rename, 0, dosNumber, forGood});
}

void FaultyArchive::Begin(const std::string& name, const std::vector<std::string>& besides) {
  ++begun_;
  real_->Begin(name, besides);
}

void FaultyArchive::BeforeStep(posix::ArchiveStep step, std::size_t member) {
  std::lock_guard lock(mutex_);
  auto due = std::find_if(faults_.begin(), faults_.end(), [&](const Fault& f) {
    return f.step == step && (step != posix::ArchiveStep::Member || f.member == member);
  });
  if (due == faults_.end()) return;
  // Copied first, since erasing the element invalidates the iterator before the throw needs its
  // number.
  const Fault fault = *due;
  if (!fault.forGood) faults_.erase(due);
  ++injected_;
  throw DosError(fault.dosNumber, "injected failure of the safety archive");
}

}  // namespace fm
