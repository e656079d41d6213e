#include "platform/fake/faulty_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/dos_error.h"
#include "platform/fake/host_file.h"

namespace fm {

namespace {

using Bytes = std::vector<std::uint8_t>;

void Spill(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::filesystem::path> RegularFiles(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> paths;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.is_regular_file()) paths.push_back(entry.path());
  return paths;
}

}  // namespace

class FaultyRecordFile : public RecordFile {
 public:
  FaultyRecordFile(FaultyFileSystem& fs, std::unique_ptr<RecordFile> real,
                   std::optional<FaultyFileSystem::FileId> id)
      : fs_(fs), real_(std::move(real)), id_(id) {
    std::lock_guard lock(fs_.mutex_);
    fs_.open_.insert(this);
  }
  // Dropping the real file only closes its descriptor: nothing is written.
  ~FaultyRecordFile() override {
    std::lock_guard lock(fs_.mutex_);
    fs_.open_.erase(this);
  }

  int RecordLength() const override { return real_->RecordLength(); }
  std::int64_t ByteLength() override {
    std::lock_guard lock(fs_.mutex_);
    fs_.Step("length");
    return real_->ByteLength();
  }
  std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes) override {
    std::lock_guard lock(fs_.mutex_);
    fs_.Step("read");
    return real_->ReadAt(offset, bytes);
  }
  std::size_t WriteAt(std::int64_t offset, std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(fs_.mutex_);
    const bool shortWrite = fs_.Step("write") == FaultyFileSystem::kShortWrite;
    if (shortWrite) bytes = bytes.first(bytes.size() / 2);
    if (bytes.empty()) throw DosError(dos::kDiskFull, "short write: the disk is full");
    std::size_t put = real_->WriteAt(offset, bytes);
    written_ = true;
    fs_.diskFull_ = shortWrite;
    return put;
  }
  void LockRecord(std::int64_t n) override {
    std::lock_guard lock(fs_.mutex_);
    fs_.Step("lock record");
    real_->LockRecord(n);
  }
  void UnlockRecord(std::int64_t n) override {
    std::lock_guard lock(fs_.mutex_);
    fs_.Step("unlock record");
    real_->UnlockRecord(n);
  }
  void LockWhole() override {
    std::lock_guard lock(fs_.mutex_);
    fs_.Step("lock");
    real_->LockWhole();
  }
  void UnlockWhole() override {
    std::lock_guard lock(fs_.mutex_);
    fs_.Step("unlock");
    real_->UnlockWhole();
  }
  // Ends a hold on other opens: nothing of it reaches the disk.
  bool LetOthersIn() override {
    std::lock_guard lock(fs_.mutex_);
    return real_->LetOthersIn();
  }
  std::string SoleOpenUnproved() const override { return real_->SoleOpenUnproved(); }
  void ProveAlone() override {
    std::lock_guard lock(fs_.mutex_);
    real_->ProveAlone();
  }
  void LockWholeShared() override {
    std::lock_guard lock(fs_.mutex_);
    fs_.Step("lock shared");
    real_->LockWholeShared();
  }
  void Sync() override {
    std::lock_guard lock(fs_.mutex_);
    fs_.Step("sync");
    // What reached the disk is what this file system remembers; the host's
    // own flush would only cost the tests time.
    Synced();
  }
  void Close() override {
    std::lock_guard lock(fs_.mutex_);
    fs_.Step("close");
    if (fs_.flushesEachFile_ && written_) Synced();
    real_->Close();
  }

  void SyncedIfWritten() {
    if (written_) Synced();
  }

 private:
  void Synced() {
    if (!id_) return;
    Bytes bytes(static_cast<std::size_t>(real_->ByteLength()));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const std::size_t got =
          real_->ReadAt(static_cast<std::int64_t>(done), std::span(bytes).subspan(done));
      if (got == 0) break;
      done += got;
    }
    bytes.resize(done);
    fs_.Synced(*id_, std::move(bytes));
    written_ = false;
  }

  FaultyFileSystem& fs_;
  std::unique_ptr<RecordFile> real_;
  std::optional<FaultyFileSystem::FileId> id_;
  bool written_ = false;
};

FaultyFileSystem::FaultyFileSystem(FileSystem& real, std::vector<std::filesystem::path> durableDirs,
                                   bool flushesEachFile)
    : real_(real), dirs_(std::move(durableDirs)), flushesEachFile_(flushesEachFile) {
  SnapshotAll();
}

FaultyFileSystem::~FaultyFileSystem() = default;

std::size_t FaultyFileSystem::AppendCut(std::uint64_t seed, const std::string& name,
                                        std::size_t added) {
  // A number from the seed and the name, the same in every run and build.
  std::uint64_t h = 1469598103934665603ULL ^ (seed * 0x9E3779B97F4A7C15ULL);
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ULL;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return static_cast<std::size_t>(h % (added + 1));
}

std::optional<FaultyFileSystem::FileId> FaultyFileSystem::IdOf(const std::filesystem::path& path) {
  struct statx st {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME, &st) != 0) return std::nullopt;
  // An inode number is given again to a file created after a deletion; the
  // birth time, where the file system keeps one, tells the two apart.
  FileId id{st.stx_ino, 0};
  if (st.stx_mask & STATX_BTIME)
    id.born = static_cast<std::int64_t>(st.stx_btime.tv_sec) * 1000000000 + st.stx_btime.tv_nsec;
  return id;
}

void FaultyFileSystem::SnapshotAll() {
  entries_.clear();
  contents_.clear();
  cutShort_.clear();
  for (const auto& dir : dirs_) {
    for (const auto& path : RegularFiles(dir)) {
      auto id = IdOf(path);
      if (!id) continue;
      entries_[path] = *id;
      contents_[*id] = ReadHostFile(path);
    }
  }
}

void FaultyFileSystem::FailAt(std::int64_t nth, int dosNumber, bool fromThenOn) {
  std::lock_guard lock(mutex_);
  if (fromThenOn)
    failFrom_ = std::make_pair(nth, dosNumber);
  else
    failAt_[nth] = dosNumber;
}

void FaultyFileSystem::CutPowerAt(std::int64_t nth) {
  std::lock_guard lock(mutex_);
  cutAt_ = nth;
}

int FaultyFileSystem::Step(const char* what) {
  if (cut_) throw PowerCut();
  ++operations_;
  if (cutAt_ != 0 && operations_ == cutAt_) {
    ++injected_;
    cut_ = true;
    throw PowerCut();
  }
  const std::string_view kind(what);
  const bool writes = kind == "write" || kind == "write whole" || kind == "empty";
  if (diskFull_ && writes) {
    diskFull_ = false;
    throw DosError(dos::kDiskFull, std::string("disk full after a short write, at ") + what);
  }
  int number = 0;
  if (auto it = failAt_.find(operations_); it != failAt_.end()) number = it->second;
  if (failFrom_ && operations_ >= failFrom_->first) number = failFrom_->second;
  if (number == 0) return 0;
  if (number < 0) {
    const char* own = number == kShortWrite              ? "write"
                      : number == kDeleteDoneButNotFound ? "delete"
                                                         : "rename";
    if (kind != own) return 0;
    ++injected_;
    return number;
  }
  ++injected_;
  throw DosError(number,
                 std::string("injected fault at ") + what + " #" + std::to_string(operations_));
}

void FaultyFileSystem::Synced(const FileId& id, Bytes bytes) {
  contents_[id] = std::move(bytes);
  cutShort_.erase(id);
}

void FaultyFileSystem::RestoreDurableState(CrashOrder order, std::uint64_t seed) {
  std::lock_guard lock(mutex_);
  // What the files hold now, by identity and by name.
  std::map<FileId, Bytes> now;
  std::map<std::filesystem::path, FileId> names;
  for (const auto& dir : dirs_) {
    for (const auto& path : RegularFiles(dir)) {
      if (auto id = IdOf(path)) {
        now[*id] = ReadHostFile(path);
        names[path] = *id;
      }
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  }
  auto synced = [&](const FileId& id) -> const Bytes* {
    auto it = contents_.find(id);
    return it == contents_.end() ? nullptr : &it->second;
  };
  if (order == CrashOrder::DataFirst) {
    // The directories as last flushed; a write that went to the disk's cache
    // in place of synced bytes may have reached the platter, so it stays;
    // only what lies beyond a file's last synced length is lost.
    for (const auto& [path, id] : entries_) {
      const Bytes* before = synced(id);
      Bytes bytes;
      if (auto current = now.find(id); current != now.end()) {
        bytes = current->second;
        bytes.resize(std::min(bytes.size(), before ? before->size() : 0));
      } else if (before) {
        bytes = *before;  // deleted since: the directory never knew
      }
      Spill(path, bytes);
    }
  } else {
    // The directories as they are; in each file the synced bytes (those
    // below a cut since), then what was added beyond them, up to a point.
    for (const auto& [path, id] : names) {
      const Bytes& current = now[id];
      const Bytes* before = synced(id);
      std::size_t kept = before ? before->size() : 0;
      if (auto it = cutShort_.find(id); it != cutShort_.end()) kept = std::min(kept, it->second);
      kept = std::min(kept, current.size());
      Bytes bytes(before ? before->begin() : current.begin(),
                  (before ? before->begin() : current.begin()) + static_cast<std::ptrdiff_t>(kept));
      const std::size_t added = current.size() - kept;
      const std::size_t reached = AppendCut(seed, path.filename().string(), added);
      bytes.insert(bytes.end(), current.begin() + static_cast<std::ptrdiff_t>(kept),
                   current.begin() + static_cast<std::ptrdiff_t>(kept + reached));
      Spill(path, bytes);
    }
  }
  SnapshotAll();
}

std::unique_ptr<RecordFile> FaultyFileSystem::Open(const std::string& name, int recordLength,
                                                   ShareMode mode, bool keepAcrossExec) {
  std::lock_guard lock(mutex_);
  Step("open");
  auto file = real_.Open(name, recordLength, mode, keepAcrossExec);
  return std::make_unique<FaultyRecordFile>(*this, std::move(file), IdOf(real_.HostPath(name)));
}

bool FaultyFileSystem::Exists(const std::string& name) {
  std::lock_guard lock(mutex_);
  Step("exists");
  return real_.Exists(name);
}

std::int64_t FaultyFileSystem::Length(const std::string& name) {
  std::lock_guard lock(mutex_);
  Step("length");
  return real_.Length(name);
}

void FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
  std::lock_guard lock(mutex_);
  const int fault = Step("rename");
  real_.Rename(from, to);
  const std::string what = "rename " + from + " to " + to + " done, reported failed";
  if (fault == kRenameDoneButFailed) throw DosError(dos::kDeviceIo, what);
  if (fault == kRenameDoneButNotFound) throw DosError(dos::kFileNotFound, what);
  if (fault == kRenameDoneButExists) throw DosError(dos::kFileAlreadyExists, what);
}

void FaultyFileSystem::Replace(const std::string& from, const std::string& to) {
  std::lock_guard lock(mutex_);
  const int fault = Step("rename");
  real_.Replace(from, to);
  if (fault == kRenameDoneButFailed)
    throw DosError(dos::kDeviceIo, "replace " + to + " by " + from + " done, reported failed");
}

void FaultyFileSystem::Delete(const std::string& name) {
  std::lock_guard lock(mutex_);
  const int fault = Step("delete");
  real_.Delete(name);
  if (fault == kDeleteDoneButNotFound)
    throw DosError(dos::kFileNotFound, "delete " + name + " done, reported failed");
}

std::vector<std::string> FaultyFileSystem::Find(const std::string& pattern) {
  std::lock_guard lock(mutex_);
  Step("find");
  return real_.Find(pattern);
}

std::vector<FoundLink> FaultyFileSystem::FindLinks(const std::string& pattern) {
  Step("find");
  return real_.FindLinks(pattern);
}

void FaultyFileSystem::Empty(const std::string& name) {
  std::lock_guard lock(mutex_);
  Step("empty");
  real_.Empty(name);
  Replaced(name, {});
}

void FaultyFileSystem::WriteWhole(const std::string& name, std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  Step("write whole");
  real_.WriteWhole(name, bytes);
  Replaced(name, bytes);
}

void FaultyFileSystem::Replaced(const std::string& name, std::span<const std::uint8_t> bytes) {
  auto id = IdOf(real_.HostPath(name));
  if (!id) return;
  // A share flushes the file before its close; a local disk may keep of
  // the old bytes none, since the file was cut to nothing first.
  if (flushesEachFile_)
    Synced(*id, Bytes(bytes.begin(), bytes.end()));
  else
    cutShort_[*id] = 0;
}

std::vector<std::uint8_t> FaultyFileSystem::ReadWhole(const std::string& name) {
  std::lock_guard lock(mutex_);
  Step("read whole");
  return real_.ReadWhole(name);
}

void FaultyFileSystem::MakeFolder(const std::string& name) {
  std::lock_guard lock(mutex_);
  Step("make folder");
  real_.MakeFolder(name);
}

void FaultyFileSystem::SyncAll() {
  std::lock_guard lock(mutex_);
  Step("sync all");
  if (!flushesEachFile_) {
    // Every open file has written out what it held back (the cache above
    // flushes before it syncs), so the files as they stand are on the disk.
    SnapshotAll();
    return;
  }
  // The directories, and the files still open; the closed ones were
  // flushed at their close.
  for (FaultyRecordFile* file : open_) file->SyncedIfWritten();
  entries_.clear();
  for (const auto& dir : dirs_)
    for (const auto& path : RegularFiles(dir))
      if (auto id = IdOf(path)) entries_[path] = *id;
}

std::filesystem::path FaultyFileSystem::HostPath(const std::string& name) {
  std::lock_guard lock(mutex_);
  return real_.HostPath(name);
}

}  // namespace fm
