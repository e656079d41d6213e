#include "baselines.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "platform/posix/archive_io.h"
#include "platform/posix/data_file_listing.h"
#include "platform/posix/posix_file_system.h"
#include "stored_zip.h"

namespace fm::bench {

namespace {

using posix::archive_io::Fd;

constexpr std::size_t kChunk = 1 << 20;

Fd OpenDir(const fs::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) Die("cannot open " + dir.string());
  return fd;
}

void Flush(int dirFd) {
  if (::syncfs(dirFd) != 0) Die("syncfs failed");
}

// Reads the whole file, handing each piece to `take`.
template <class Take>
void ReadFile(int dirFd, const std::string& name, std::vector<std::uint8_t>& buffer, Take take) {
  Fd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) Die("cannot read " + name);
  for (ssize_t got; (got = ::read(fd.get(), buffer.data(), buffer.size())) > 0;)
    take(buffer.data(), static_cast<std::size_t>(got));
}

void WriteFile(int dirFd, const std::string& name, long long bytes,
               const std::vector<std::uint8_t>& buffer) {
  Fd fd(::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) Die("cannot write " + name);
  for (long long done = 0; done < bytes;) {
    const auto part = static_cast<std::size_t>(std::min<long long>(bytes - done, kChunk));
    if (::write(fd.get(), buffer.data(), part) != static_cast<ssize_t>(part)) Die("write failed");
    done += static_cast<long long>(part);
  }
}

// The files of the data directory read by name, as the directory spells them.
std::vector<std::string> Spelled(const fs::path& dir, const std::vector<std::string>& upper) {
  const auto files = FilesByName(dir);
  std::vector<std::string> names;
  for (const std::string& name : upper)
    if (auto it = files.find(name); it != files.end())
      names.push_back(it->second.path.filename().string());
  return names;
}

// The sizes of the files the closing wrote, its archive among them.
std::vector<long long> WrittenWithTheArchive(const BaselinePlan& plan) {
  std::vector<long long> written = plan.written;
  if (plan.archiveBytes > 0) written.push_back(plan.archiveBytes);
  return written;
}

// Files for the timed renames and unlinks, made and on the disk beforehand:
// empty ones to rename, and ones of the deleted files' sizes.
void Prepare(int dirFd, int renames, const std::vector<long long>& deleted,
             const std::vector<std::uint8_t>& buffer) {
  for (int i = 0; i < renames; ++i) WriteFile(dirFd, "FBR" + std::to_string(i) + ".ARQ", 0, buffer);
  for (std::size_t i = 0; i < deleted.size(); ++i)
    WriteFile(dirFd, "FBD" + std::to_string(i) + ".ANT", deleted[i], buffer);
  sync();
}

void Renames(int dirFd, int renames) {
  for (int i = 0; i < renames; ++i) {
    const std::string from = "FBR" + std::to_string(i) + ".ARQ";
    const std::string to = "FBR" + std::to_string(i) + ".ANT";
    if (::renameat(dirFd, from.c_str(), dirFd, to.c_str()) != 0) Die("rename failed");
  }
}

void Unlinks(int dirFd, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (::unlinkat(dirFd, ("FBD" + std::to_string(i) + ".ANT").c_str(), 0) != 0)
      Die("unlink failed");
}

void WriteAll(int dirFd, const std::string& prefix, const std::vector<long long>& sizes,
              const std::vector<std::uint8_t>& buffer) {
  for (std::size_t i = 0; i < sizes.size(); ++i)
    WriteFile(dirFd, prefix + std::to_string(i) + ".ARQ", sizes[i], buffer);
}

// A stored ZIP of the data files, each read once with its CRC computed as it
// is written; then every other file in `reads` read once.
void StoredZip(int dirFd, const fs::path& dir, const std::vector<std::string>& reads,
               std::vector<std::uint8_t>& buffer) {
  const auto files = posix::ListDataFiles(dirFd, dir.string(), "FMENCMOV.BKP");
  Fd out(::openat(dirFd, "FBSTORED.ZIP", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (out.get() < 0) Die("cannot write the stored ZIP");
  WriteStoredZip(dirFd, files, out.get());
  std::set<std::string> archived;
  for (const posix::DataFile& f : files) archived.insert(Upper(f.name));
  for (const std::string& name : reads)
    if (!archived.contains(Upper(name))) ReadFile(dirFd, name, buffer, [](auto, auto) {});
}

}  // namespace

BaselinePlan PlanFor(const ClosingResult& closing, const fs::path& pristineDir) {
  BaselinePlan plan;
  const auto pristine = FilesByName(pristineDir);
  std::set<std::string> read(closing.read.begin(), closing.read.end());
  plan.archiveBytes = static_cast<long long>(closing["archiveBytes"]);
  // The archive reads every data file.
  if (plan.archiveBytes > 0) {
    Fd dir = OpenDir(pristineDir);
    for (const posix::DataFile& f :
         posix::ListDataFiles(dir.get(), pristineDir.string(), "FMENCMOV.BKP"))
      read.insert(Upper(f.name));
  }
  plan.read.assign(read.begin(), read.end());
  plan.written = closing.written;
  plan.renames = static_cast<int>(closing["renames"]);
  for (const Deletion& d : closing.deletions) {
    auto it = pristine.find(d.origin);
    plan.deleted.push_back(d.written >= 0         ? d.written
                           : it != pristine.end() ? static_cast<long long>(it->second.size)
                                                  : 0);
  }
  plan.windowRead = closing.windowRead;
  plan.windowWritten = closing.windowWritten;
  plan.windowRenames = static_cast<int>(closing["windowRenames"]);
  return plan;
}

double ReadWriteOnce(const fs::path& dir, const BaselinePlan& plan) {
  const fs::path scratch = dir.parent_path() / (dir.filename().string() + "-scratch");
  fs::create_directories(scratch);
  Fd data = OpenDir(dir);
  Fd out = OpenDir(scratch);
  std::vector<std::uint8_t> buffer(kChunk, 'x');
  const std::vector<std::string> reads = Spelled(dir, plan.read);
  const std::vector<long long> written = WrittenWithTheArchive(plan);
  sync();
  const auto start = Clock::now();
  for (const std::string& name : reads) ReadFile(data.get(), name, buffer, [](auto, auto) {});
  WriteAll(out.get(), "W", written, buffer);
  Flush(out.get());
  const double seconds = Since(start);
  fs::remove_all(scratch);
  return seconds;
}

double FairFloor(const fs::path& dir, const BaselinePlan& plan) {
  Fd data = OpenDir(dir);
  std::vector<std::uint8_t> buffer(kChunk, 'x');
  const std::vector<std::string> reads = Spelled(dir, plan.read);
  const std::vector<std::string> params = Spelled(dir, {"FMPARAM.ARQ"});
  if (params.empty()) Die("no parameter file in " + dir.string());
  const std::string& paramFile = params[0];
  Prepare(data.get(), plan.renames, plan.deleted, buffer);
  const auto start = Clock::now();
  StoredZip(data.get(), dir, reads, buffer);
  WriteFile(data.get(), "FBMARK.ANT", 80, buffer);
  Flush(data.get());
  Renames(data.get(), plan.renames);
  WriteAll(data.get(), "FBW", plan.written, buffer);
  Flush(data.get());
  // The new date: one record of the parameter file written in place.
  Fd param(::openat(data.get(), paramFile.c_str(), O_WRONLY | O_CLOEXEC));
  if (param.get() < 0 || ::pwrite(param.get(), buffer.data(), 64, 0) != 64) Die("no new date");
  Flush(data.get());
  Unlinks(data.get(), plan.deleted.size());
  Flush(data.get());
  return Since(start);
}

double FromTheConfirmation(const fs::path& dir, const BaselinePlan& plan) {
  Fd data = OpenDir(dir);
  std::vector<std::uint8_t> buffer(kChunk, 'x');
  const std::vector<std::string> reads = Spelled(dir, plan.windowRead);
  Prepare(data.get(), plan.windowRenames, plan.deleted, buffer);
  const auto start = Clock::now();
  for (const std::string& name : reads) ReadFile(data.get(), name, buffer, [](auto, auto) {});
  WriteAll(data.get(), "FBW", plan.windowWritten, buffer);
  Renames(data.get(), plan.windowRenames);
  Flush(data.get());
  Unlinks(data.get(), plan.deleted.size());
  Flush(data.get());
  return Since(start);
}

double CopyOnShare(const fs::path& dir, const BaselinePlan& plan, const ShareTimes& times) {
  posix::PosixFileSystem host(dir, dir / "raiz");
  ShareLink link(times);
  ShareLatency share(host, link);
  std::vector<std::uint8_t> buffer(kChunk, 'x');
  const std::vector<std::string> reads = Spelled(dir, plan.read);
  const std::vector<long long> written = WrittenWithTheArchive(plan);
  sync();
  const auto start = Clock::now();
  for (const std::string& name : reads) {
    auto file = share.Open(name, 1, ShareMode::Shared);
    for (std::int64_t at = 0;; at += kChunk)
      if (file->ReadAt(at, buffer) < kChunk) break;
    file->Close();
  }
  for (std::size_t i = 0; i < written.size(); ++i) {
    auto file = share.Open("SC" + std::to_string(i) + ".ARQ", 1, ShareMode::Shared);
    for (long long done = 0; done < written[i];) {
      const auto part = static_cast<std::size_t>(std::min<long long>(written[i] - done, kChunk));
      done += static_cast<long long>(file->WriteAt(done, std::span(buffer).first(part)));
    }
    file->Close();
  }
  share.SyncAll();
  return Since(start);
}

}  // namespace fm::bench
