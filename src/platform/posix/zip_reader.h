// Reads a ZIP archive from its file: its directory when opened, each member
// when checked or extracted, in bounded memory whatever the archive claims.
// A file that is not a readable archive is refused with DosError 75 (53 when
// it does not exist, 57 on a device error); damage found in a member is named.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/archive.h"

namespace fm::posix {

class ZipReader : public ArchiveReader {
 public:
  // How a member is stored, as the directory gives it.
  struct Entry {
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t localOffset = 0;
  };

  static std::unique_ptr<ZipReader> Open(const std::filesystem::path& path);
  // Reads the archive open as `fd` (the reader takes a duplicate); `label`
  // names it in errors.
  static std::unique_ptr<ZipReader> OpenDescriptor(int fd, const std::string& label);
  ~ZipReader() override;

  const std::vector<ArchiveMember>& Members() const override { return members_; }
  std::time_t Modified() const override { return modified_; }
  std::vector<ArchiveDamage> Check() override;
  void Extract(std::size_t index, const ArchiveSink& sink) override;

  const std::vector<Entry>& Entries() const { return entries_; }
  // Where member `index`'s data begins, once its local header is found to
  // agree with the directory; nothing when it does not (the reason in `why`).
  std::optional<std::uint64_t> DataOffset(std::size_t index, std::string& why);

 private:
  ZipReader(int fd, std::string label);
  void ReadDirectory();
  // The member's damage, or "" when it reads back whole; `sink` may be null.
  std::string ReadMember(std::size_t index, const ArchiveSink* sink);
  void ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t size);
  [[noreturn]] void Refuse(const std::string& why) const;

  int fd_;
  std::string label_;
  std::uint64_t fileSize_ = 0;
  std::time_t modified_ = 0;
  std::uint64_t directoryOffset_ = 0;
  std::vector<ArchiveMember> members_;
  std::vector<Entry> entries_;
};

}  // namespace fm::posix
