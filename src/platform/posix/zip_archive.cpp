/*
 * Runs the writing of one safety archive as a job that Begin starts and Finish or Abandon ends,
 * and finds archives by name in the data directory to open or copy them. The job's results,
 * members_ or error_, belong to the worker until it is joined; meanwhile only the atomics cancel_
 * and failed_ pass between the threads.
 */
#include "platform/posix/zip_archive.h"

#include <stdexcept>
#include <system_error>

#include "platform/posix/archive_copies.h"
#include "platform/posix/archive_io.h"
#include "platform/posix/zip_reader.h"

namespace fm::posix {

void ZipArchive::Begin(const std::string& name, const std::vector<std::string>& besides) {
  Abandon();
  begun_ = true;
  // The name and the list are captured by value, since the thread can outlive the caller's
  // arguments.
  auto work = [this, name, besides] {
    try {
      members_ = WriteSafetyArchive(dataDir_, name, besides, options_, &cancel_);
    } catch (...) {
      error_ = std::current_exception();
      // Set after error_, with release order, so whoever sees failed_ true also sees the error.
      failed_.store(true, std::memory_order_release);
    }
  };
  if (!options_.inBackground) return work();
  try {
    work_ = std::thread(work);
  } catch (const std::system_error&) {
    work();  // no thread to be had: the archive is written now
  }
}

std::vector<Archive::Member> ZipArchive::Finish() {
  if (!begun_) throw std::logic_error("safety archive finished without being begun");
  if (work_.joinable()) work_.join();
  begun_ = false;
  failed_ = false;
  // error_ is emptied before the throw, so a failure is reported once; a second Finish gets the
  // logic_error.
  if (std::exception_ptr error = std::exchange(error_, nullptr)) std::rethrow_exception(error);
  return std::move(members_);
}

void ZipArchive::Abandon() {
  if (work_.joinable()) {
    cancel_ = true;
    work_.join();
  }
  cancel_ = false;
  begun_ = false;
  members_.clear();
  error_ = nullptr;
  failed_ = false;
}

std::filesystem::path ZipArchive::Found(const std::filesystem::path& dir,
                                        const std::string& name) const {
  std::filesystem::path path = dir / name;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link of exactly this name counts as found
  // and no scan is made.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (archive_io::EqualIgnoringCase(it->path().filename().string(), name)) return it->path();
    }
  }
  return path;
}

std::unique_ptr<ArchiveReader> ZipArchive::Open(const std::string& name) {
  return ZipReader::Open(Found(dataDir_, name));
}

KeptCopy ZipArchive::KeepCopy(const std::string& name, const std::string& folder,
                              const std::string& copyName, int keep, std::uint64_t reserve) {
  return KeepArchiveCopy(Found(dataDir_, name), Found(dataDir_, folder), copyName, keep, reserve,
                         options_.hooks);
}

std::unique_ptr<ArchiveReader> ZipArchive::OpenHostPath(const std::filesystem::path& path) {
  return ZipReader::Open(path);
}

}  // namespace fm::posix
