// The safety archive for tests that fails where it is told: at the writing
// of member k (from 1) or at putting the finished archive in place (its
// final rename), with a chosen DOS error, for the next archive only or for
// every one from then on. Otherwise it is the real archive over the real
// files of its directory, and each failure leaves what a real one would:
// the previous archive as it was and no temporary file.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/posix/zip_archive.h"

namespace fm {

class FaultyArchive : public Archive {
 public:
  explicit FaultyArchive(std::filesystem::path dataDir);

  void FailMember(std::size_t k, int dosNumber, bool forGood = false);
  void FailPutInPlace(int dosNumber, bool forGood = false);
  // Archives begun, and failures injected so far.
  int Begun() const { return begun_; }
  int Injected() const { return injected_; }

  void Begin(const std::string& name, const std::vector<std::string>& besides) override;
  std::vector<Member> Finish() override { return real_->Finish(); }
  bool Failed() const override { return real_->Failed(); }
  void Abandon() override { real_->Abandon(); }
  KeptCopy KeepCopy(const std::string& name, const std::string& folder, const std::string& copyName,
                    int keep, std::uint64_t reserve) override {
    return real_->KeepCopy(name, folder, copyName, keep, reserve);
  }
  std::unique_ptr<ArchiveReader> Open(const std::string& name) override {
    return real_->Open(name);
  }
  std::unique_ptr<ArchiveReader> OpenHostPath(const std::filesystem::path& path) override {
    return real_->OpenHostPath(path);
  }

 private:
  struct Fault {
    posix::ArchiveStep step;
    std::size_t member;  // for ArchiveStep::Member
    int dosNumber;
    bool forGood;
  };
  // On the archive's own thread, before each step.
  void BeforeStep(posix::ArchiveStep step, std::size_t member);

  std::mutex mutex_;
  std::vector<Fault> faults_;
  int begun_ = 0;
  std::atomic<int> injected_{0};
  std::unique_ptr<posix::ZipArchive> real_;
};

}  // namespace fm
