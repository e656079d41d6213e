/*
 * Builds a ZIP of the data files in memory and puts it on the MemoryFileSystem in one go. Begin
 * runs the whole of Write and parks its outcome, members or DosError, until Finish hands it over
 * or Abandon forgets it. KeepCopy works on an archive already on the disk and reports a DosError
 * in its result instead of throwing it. Both opening methods load the bytes first and pass them to
 * the host's reader through an anonymous file.
 */
#include "platform/fake/memory_archive.h"

#include <libdeflate.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/dos_error.h"
#include "platform/kept_name.h"
#include "platform/posix/archive_io.h"
#include "platform/posix/data_file_listing.h"
#include "platform/posix/piece_deflater.h"
#include "platform/posix/zip_format.h"
#include "platform/posix/zip_reader.h"

namespace fm {

namespace {

namespace zip = posix::zip;

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The archives of `files` with a kept name, oldest first.
std::vector<std::string> KeptArchives(const std::vector<std::string>& files) {
  std::vector<std::pair<KeptName, std::string>> kept;
  for (const std::string& file : files)
    if (const std::optional<KeptName> name = ParseKeptFileName(file, kKeptArchiveExtension))
      kept.emplace_back(*name, file);
  std::sort(kept.begin(), kept.end());
  std::vector<std::string> names;
  for (auto& [name, file] : kept) names.push_back(std::move(file));
  return names;
}

// The archive's own failures come down to three numbers, as on the host.
[[noreturn]] void Fail(const DosError& e) {
  // A full disk and a device error keep their number; any other, such as 53 for a missing file,
  // becomes 75 with its text kept.
  const bool kept = e.number == dos::kDiskFull || e.number == dos::kDeviceIo;
  throw DosError(kept ? e.number : dos::kPathFileAccess, e.what());
}

// The host's reader over a copy of `bytes` in an anonymous file.
std::unique_ptr<ArchiveReader> ReaderOf(const std::vector<std::uint8_t>& bytes,
                                        const std::string& label) {
  const int fd = ::memfd_create("archive", MFD_CLOEXEC);
  if (fd < 0) posix::archive_io::ThrowSystem(errno, "open archive", label);
  posix::archive_io::Fd owned(fd);
  posix::archive_io::WriteAt(fd, 0, bytes.data(), bytes.size(), label);
  return posix::ZipReader::OpenDescriptor(fd, label);
}

}  // namespace

void MemoryArchive::Begin(const std::string& name, const std::vector<std::string>& besides) {
  Abandon();
  begun_ = true;
  try {
    members_ = Write(name, besides);
  } catch (const DosError& e) {
    // Held until Finish, with Failed reporting it meanwhile; exceptions of other types leave Begin
    // directly.
    error_ = e;
  }
}

std::vector<Archive::Member> MemoryArchive::Finish() {
  if (!begun_) throw std::logic_error("safety archive finished without being begun");
  begun_ = false;
  // The exchange empties error_ before the throw, and begun_ is already false, so a second Finish
  // is a logic_error and not the same DosError again.
  if (std::optional<DosError> error = std::exchange(error_, std::nullopt)) throw *error;
  ++written_;
  return std::move(members_);
}

void MemoryArchive::Abandon() {
  begun_ = false;
  members_.clear();
  error_.reset();
}

std::vector<Archive::Member> MemoryArchive::Write(const std::string& name,
                                                  const std::vector<std::string>& besides) {
  const std::string temporary = posix::TemporaryNameFor(name);
  // With a temporary name T, a file T.1 is skipped as a leftover through this prefix; T itself is
  // caught by the SameName test in the loop.
  const std::string leftover = temporary + ".";
  std::vector<zip::EntryFields> entries;
  std::vector<std::uint8_t> archive;
  // The compressor is a large allocation: made once, for every archive.
  if (!deflater_) deflater_ = std::make_unique<posix::PieceDeflater>();
  try {
    for (const std::string& file : disk_.Find("*")) {
      const bool taken = IsDataFileName(file) ||
                         std::any_of(besides.begin(), besides.end(),
                                     [&](const std::string& b) { return SameName(file, b); });
      if (!taken || !StaysInOneFolder(file) || SameName(file, name) || SameName(file, temporary))
        continue;
      if (file.size() > leftover.size() && SameName(file.substr(0, leftover.size()), leftover))
        continue;
      const std::vector<std::uint8_t> bytes = disk_.ReadWhole(file);
      std::vector<std::uint8_t> deflated(posix::PieceDeflater::Bound(bytes.size()));
      deflated.resize(deflater_->Deflate(bytes, true, deflated.data()));
      zip::EntryFields& e = entries.emplace_back();
      e.name = file;
      e.size = bytes.size();
      e.crc = libdeflate_crc32(0, bytes.data(), bytes.size());
      e.zip64Sizes = zip::NeedsZip64Sizes(bytes.size());
      // A tie is stored: 100 bytes that deflate to 100 gain nothing. An empty file is stored too,
      // as no size is below 0.
      e.method = deflated.size() < bytes.size() ? zip::kDeflated : zip::kStored;
      const std::vector<std::uint8_t>& data = e.method == zip::kDeflated ? deflated : bytes;
      e.compressedSize = data.size();
      // Taken before the header is appended, so it points at the header: 0 for the first entry,
      // 150 for the second if the first took 150 bytes in all.
      e.localOffset = archive.size();
      zip::AppendLocalHeader(archive, e);
      archive.insert(archive.end(), data.begin(), data.end());
    }
    const std::uint64_t directoryOffset = archive.size();
    std::vector<std::uint8_t> directory;
    for (const zip::EntryFields& e : entries) zip::AppendCentralEntry(directory, e);
    // directory.size() is evaluated before the call appends anything, so it counts the central
    // entries without the end record.
    zip::AppendEnd(directory, entries.size(), directoryOffset, directory.size());
    archive.insert(archive.end(), directory.begin(), directory.end());
    // The old archive stays under its name until the new one is complete, so a disk that fills
    // here costs the temporary file alone. Both need room at the same time.
    disk_.WriteWhole(temporary, archive);
    disk_.Replace(temporary, name);
  } catch (const DosError& e) {
    // A failure of the clean-up is dropped so that the caller hears of the first error.
    try {
      if (disk_.Exists(temporary)) disk_.Delete(temporary);
    } catch (const DosError&) {
    }
    Fail(e);
  }
  std::vector<Member> members;
  for (const zip::EntryFields& e : entries)
    members.push_back(Member{e.name, e.size, e.crc, e.stamp.time, e.stamp.date});
  return members;
}

KeptCopy MemoryArchive::KeepCopy(const std::string& name, const std::string& folder,
                                 const std::string& copyName, int keep, std::uint64_t reserve) {
  if (keep <= 0) return {};
  const std::string copy = folder + "\\" + copyName;
  const std::string temporary = copy + ".$$$";
  KeptCopy result;
  try {
    disk_.MakeFolder(folder);
    const std::vector<std::uint8_t> bytes = disk_.ReadWhole(name);
    std::vector<std::string> older = KeptArchives(disk_.FilesIn(folder));
    // A copy of the same name is about to be replaced, so it is neither dropped for room nor
    // counted as freeable.
    std::erase_if(older, [&](const std::string& file) { return SameName(file, copyName); });
    // The capacity can be set below what is used; the min then gives 0 instead of an unsigned
    // wrap: 100 - min(130, 100) = 0.
    auto free = [&] { return disk_.Capacity() - std::min(disk_.Used(), disk_.Capacity()); };
    const std::uint64_t needed = bytes.size() + reserve;
    std::uint64_t freeable = free();
    for (const std::string& file : older) freeable += disk_.Length(folder + "\\" + file);
    // Decided before anything is deleted: with 10 bytes free, older copies of 20 and 30 and 70
    // needed, 60 cannot do, so the old copies all stay.
    if (free() < needed && freeable < needed)
      return {"the disk holds " + std::to_string(free()) + " bytes free; the copy needs " +
                  std::to_string(needed) + " with the room the closing needs",
              {}};
    // The free space is measured anew each round, since a file deleted while open gives nothing
    // back yet. With 10 free, 25 needed and copies of 20 and 30, the first alone goes.
    for (auto oldest = older.begin(); free() < needed && oldest != older.end(); ++oldest) {
      disk_.Delete(folder + "\\" + *oldest);
      result.dropped.push_back(*oldest);
    }
    disk_.WriteWhole(temporary, bytes);
    disk_.Replace(temporary, copy);
    const std::vector<std::string> kept = KeptArchives(disk_.FilesIn(folder));
    // Adding `keep` on the left avoids an unsigned wrap when fewer are kept: 5 archives with keep
    // 3 lose the first two, 2 archives lose none.
    for (std::size_t i = 0; i + static_cast<std::size_t>(keep) < kept.size(); ++i)
      disk_.Delete(folder + "\\" + kept[i]);
  } catch (const DosError& e) {
    try {
      if (disk_.Exists(temporary)) disk_.Delete(temporary);
    } catch (const DosError&) {
    }
    // `dropped` still names the archives deleted for room before the failure.
    result.problem = e.what();
  }
  return result;
}

std::unique_ptr<ArchiveReader> MemoryArchive::Open(const std::string& name) {
  return ReaderOf(disk_.ReadWhole(name), name);
}

MemoryArchive::MemoryArchive(MemoryFileSystem& disk) : disk_(disk) {}

// Defined here, where PieceDeflater is a complete type, as the unique_ptr to it needs for
// deletion.
MemoryArchive::~MemoryArchive() = default;

std::unique_ptr<ArchiveReader> MemoryArchive::OpenHostPath(const std::filesystem::path& path) {
  std::optional<std::vector<std::uint8_t>> bytes = disk_.HostFile(path);
  if (!bytes) throw DosError(dos::kFileNotFound, "open archive " + path.string() + ": not found");
  return ReaderOf(*bytes, path.string());
}

}  // namespace fm
