// The safety archive of one data directory: written on a thread of its own
// from Begin on (see zip_writer.h for how; within Begin itself when the
// options say so), waited for by Finish; its kept copies (archive_copies.h);
// and the reader of the archives there.
#pragma once

#include <atomic>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/archive.h"
#include "platform/posix/zip_writer.h"

namespace fm::posix {

class ZipArchive : public Archive {
 public:
  explicit ZipArchive(std::filesystem::path dataDir, ArchiveWriteOptions options = {})
      : dataDir_(std::move(dataDir)), options_(std::move(options)) {}
  // An archive not finished is abandoned: its work stopped, its temporary
  // file removed.
  ~ZipArchive() override { Abandon(); }
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  void Begin(const std::string& name, const std::vector<std::string>& besides) override;
  // Throws std::logic_error when nothing was begun.
  std::vector<Member> Finish() override;
  bool Failed() const override { return failed_.load(std::memory_order_acquire); }
  void Abandon() override;
  KeptCopy KeepCopy(const std::string& name, const std::string& folder, const std::string& copyName,
                    int keep, std::uint64_t reserve) override;
  std::unique_ptr<ArchiveReader> Open(const std::string& name) override;
  std::unique_ptr<ArchiveReader> OpenHostPath(const std::filesystem::path& path) override;

 private:
  // The entry of the data directory named `name` in any letter case; the
  // name as written when there is none.
  std::filesystem::path Found(const std::filesystem::path& dir, const std::string& name) const;

  std::filesystem::path dataDir_;
  ArchiveWriteOptions options_;
  std::thread work_;
  std::atomic<bool> cancel_{false};
  bool begun_ = false;
  std::vector<Member> members_;
  std::exception_ptr error_;
  std::atomic<bool> failed_{false};  // error_ set by the work, which has ended
};

}  // namespace fm::posix
