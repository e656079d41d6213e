#include "platform/posix/zip_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/dos_error.h"
#include "platform/posix/archive_io.h"
#include "platform/posix/checked_output.h"
#include "platform/posix/data_file_listing.h"
#include "platform/posix/deflate_pipeline.h"
#include "platform/posix/zip_format.h"
#include "platform/posix/zip_reader.h"

namespace fm::posix {
namespace {

using archive_io::Fd;
using archive_io::ThrowSystem;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point& from) {
  const auto now = Clock::now();
  const double seconds = std::chrono::duration<double>(now - from).count();
  from = now;
  return seconds;
}

// Past eight threads the disk, not the deflating, sets the pace, and the
// memory held grows with each.
unsigned ThreadsFor(unsigned asked) {
  if (asked > 0) return asked;
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

// Removes the temporary archive unless it was put in place.
class TemporaryFile {
 public:
  TemporaryFile(int dirFd, std::string name) : dirFd_(dirFd), name_(std::move(name)) {}
  ~TemporaryFile() {
    if (!kept_) ::unlinkat(dirFd_, name_.c_str(), 0);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  void Keep() { kept_ = true; }

 private:
  int dirFd_;
  std::string name_;
  bool kept_ = false;
};

bool Exists(int dirFd, const std::string& name) {
  struct stat st {};
  return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void Replace(int dirFd, const std::string& from, const std::string& to) {
  if (::renameat(dirFd, from.c_str(), dirFd, to.c_str()) != 0) {
    const int err = errno;
    // On NFS a rename can report failure although it happened.
    if (Exists(dirFd, from) || !Exists(dirFd, to)) ThrowSystem(err, "rename", from);
  }
}

// False when the file system cannot sync a directory.
bool SyncDirectory(int dirFd, const std::string& name) {
  if (::fsync(dirFd) == 0) return true;
  // Some network file systems cannot sync a directory; the rename is then
  // as safe as that file system makes it.
  if (errno == EINVAL || errno == ENOTSUP) return false;
  ThrowSystem(errno, "sync", name);
}

// The archive as read back describes every member as it was written, and
// each local header agrees with the directory.
void CheckDirectory(int fd, const std::string& path, const std::vector<zip::EntryFields>& written) {
  auto fail = [&](const std::string& why) {
    throw DosError(dos::kPathFileAccess, "check archive " + path + ": " + why);
  };
  const std::unique_ptr<ZipReader> reader = ZipReader::OpenDescriptor(fd, path);
  if (reader->Members().size() != written.size()) fail("holds another number of members");
  for (std::size_t i = 0; i < written.size(); ++i) {
    const ArchiveMember& m = reader->Members()[i];
    const ZipReader::Entry& e = reader->Entries()[i];
    const zip::EntryFields& w = written[i];
    if (m.name != w.name || m.size != w.size || m.crc != w.crc || m.dosTime != w.stamp.time ||
        m.dosDate != w.stamp.date || e.method != w.method || e.compressedSize != w.compressedSize ||
        e.localOffset != w.localOffset) {
      fail("describes " + w.name + " otherwise than written");
    }
    std::string why;
    if (!reader->DataOffset(i, why)) fail(w.name + " " + why);
  }
}

}  // namespace

std::vector<ArchiveMember> WriteSafetyArchive(const std::filesystem::path& dataDir,
                                              const std::string& archiveName,
                                              const std::vector<std::string>& besides,
                                              const ArchiveWriteOptions& options,
                                              const std::atomic<bool>* cancel) {
  ArchiveWriteStats ignored;
  ArchiveWriteStats& stats = options.stats != nullptr ? *options.stats : ignored;
  stats = ArchiveWriteStats{};
  stats.threads = ThreadsFor(options.threads);
  const ArchiveHooks& hooks = options.hooks;
  auto clock = Clock::now();

  const std::string dirName = dataDir.string();
  Fd dir(::open(dirName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) ThrowSystem(errno, "open directory", dirName);
  const std::vector<DataFile> files = ListDataFiles(dir.get(), dirName, archiveName, besides);
  stats.list = Since(clock);

  // A temporary archive left by an interrupted closing is of no use.
  const std::string temporaryName = TemporaryNameFor(archiveName);
  const std::string temporaryPath = (dataDir / temporaryName).string();
  if (::unlinkat(dir.get(), temporaryName.c_str(), 0) != 0 && errno != ENOENT) {
    ThrowSystem(errno, "delete", temporaryPath);
  }
  // Removed after `out` is closed: a file still open when deleted lingers
  // on a network share under another name.
  TemporaryFile temporary(dir.get(), temporaryName);
  Fd out(::openat(dir.get(), temporaryName.c_str(),
                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (out.get() < 0) ThrowSystem(errno, "create", temporaryPath);

  std::vector<zip::EntryFields> entries(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    entries[i].name = files[i].name;
    entries[i].size = files[i].size;
    entries[i].stamp = zip::DosStampOf(files[i].modified);
    entries[i].zip64Sizes = zip::NeedsZip64Sizes(files[i].size);
    stats.dataBytes += files[i].size;
  }
  CheckedOutput output(out.get(), temporaryPath);
  std::vector<std::uint8_t> header;
  {
    DeflatePipeline::BeforeRead beforeRead;
    if (options.beforeRead)
      beforeRead = [&](std::size_t file, std::uint64_t bytes) {
        options.beforeRead(file + 1, bytes);
      };
    DeflatePipeline pipeline(dir.get(), files, stats.threads, cancel, std::move(beforeRead));
    pipeline.Run([&](const DeflatedPiece& piece) {
      zip::EntryFields& e = entries[piece.file];
      const bool first = piece.offset == 0;
      if (first) {
        hooks.Step(ArchiveStep::Member, piece.file + 1);
        // The first piece tells whether the member deflates at all.
        e.method = piece.deflated.size() < piece.raw.size() ? zip::kDeflated : zip::kStored;
        e.localOffset = output.Offset();
      }
      const auto data = e.method == zip::kStored ? piece.raw : piece.deflated;
      e.crc = first ? piece.crc
                    : static_cast<std::uint32_t>(
                          crc32_combine(e.crc, piece.crc, static_cast<z_off_t>(piece.raw.size())));
      e.compressedSize += data.size();
      // A member of several pieces gets its header once its CRC and size are
      // known, in the room left for it.
      if (first && piece.last) {
        header.clear();
        zip::AppendLocalHeader(header, e);
        output.Append(header);
      } else if (first) {
        output.Skip(zip::LocalHeaderLength(e));
      }
      output.Append(data);
      if (piece.last && !first) {
        header.clear();
        zip::AppendLocalHeader(header, e);
        output.WriteAt(e.localOffset, header);
      }
    });
    stats.inflateCheck = pipeline.CheckSeconds();
  }
  const std::uint64_t directoryOffset = output.Offset();
  std::vector<std::uint8_t> directory;
  for (const zip::EntryFields& e : entries) zip::AppendCentralEntry(directory, e);
  zip::AppendEnd(directory, entries.size(), directoryOffset, directory.size());
  output.Append(directory);
  output.Flush();
  stats.archiveBytes = output.Offset();
  stats.write = Since(clock);

  if (::fsync(out.get()) != 0) ThrowSystem(errno, "sync", temporaryPath);
  hooks.Flushed("fsync " + temporaryName, out.get());
  stats.sync = Since(clock);
  hooks.Step(ArchiveStep::Written);
  output.CheckOnDisk();
  CheckDirectory(out.get(), temporaryPath, entries);
  out.Close(temporaryPath);
  stats.readBack = Since(clock);

  // An archive abandoned by now must not replace the previous one.
  if (cancel != nullptr && *cancel) throw DeflatePipeline::Cancelled{};
  hooks.Step(ArchiveStep::Rename);
  Replace(dir.get(), temporaryName, archiveName);
  temporary.Keep();
  hooks.Step(ArchiveStep::SyncDirectory);
  if (SyncDirectory(dir.get(), dirName)) hooks.Flushed("fsync directory " + dirName, dir.get());
  stats.replace = Since(clock);

  std::vector<ArchiveMember> members;
  members.reserve(entries.size());
  for (const zip::EntryFields& e : entries) {
    members.push_back(ArchiveMember{e.name, e.size, e.crc, e.stamp.time, e.stamp.date});
  }
  return members;
}

}  // namespace fm::posix
