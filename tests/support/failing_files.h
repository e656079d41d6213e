// The closing's file system with one operation failing in one folder, as a
// read-only, full or wrongly owned directory, or a mount without locks,
// makes it fail: "create" (an open), "lock" (a whole-file lock), "write",
// "rename" or "delete", for names in `folder` ("" the data directory,
// "\\FRENTE\\" the front end's folder).
#pragma once

#include <memory>
#include <string>

#include "platform/dos_error.h"
#include "platform/fake/forwarding_file_system.h"

namespace fm::test {

class FailingFiles : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;

  // The next `times` calls of `operation` in `folder` throw DosError
  // `number` with the system's `words`, as the platform words it.
  void Fail(std::string operation, std::string folder, int number, std::string words,
            int times = 1) {
    operation_ = std::move(operation);
    folder_ = std::move(folder);
    number_ = number;
    words_ = std::move(words);
    times_ = times;
  }

  void Hit(const std::string& operation, const std::string& name) {
    if (times_ == 0 || operation != operation_) return;
    if (name.substr(0, name.find_last_of('\\') + 1) != folder_) return;
    --times_;
    throw DosError(number_, operation + " " + name + ": " + words_);
  }

  std::unique_ptr<RecordFile> Open(const std::string& name, int recordLength, ShareMode mode,
                                   bool keepAcrossExec = false) override {
    Hit("create", name);
    return std::make_unique<File>(*this, name,
                                  real_.Open(name, recordLength, mode, keepAcrossExec));
  }
  void Rename(const std::string& from, const std::string& to) override {
    Hit("rename", from);
    real_.Rename(from, to);
  }
  void Delete(const std::string& name) override {
    Hit("delete", name);
    real_.Delete(name);
  }

 private:
  class File : public ForwardingRecordFile {
   public:
    File(FailingFiles& files, std::string name, std::unique_ptr<RecordFile> real)
        : ForwardingRecordFile(std::move(real)), files_(files), name_(std::move(name)) {}
    void LockWhole() override {
      files_.Hit("lock", name_);
      ForwardingRecordFile::LockWhole();
    }
    void Write(std::int64_t n, std::span<const std::uint8_t> record) override {
      files_.Hit("write", name_);
      ForwardingRecordFile::Write(n, record);
    }

   private:
    FailingFiles& files_;
    std::string name_;
  };

  std::string operation_, folder_, words_;
  int number_ = 0;
  int times_ = 0;
};

}  // namespace fm::test
