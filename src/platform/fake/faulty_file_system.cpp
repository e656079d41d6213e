/*
 * Sends counted operations through Step, which may throw a fault or a power cut, before passing
 * them to the real file system. Beside that it keeps a model of stable storage: entries_ holds the
 * names and contents_ the synced bytes, tied together by file identity. Depending on flushes_, the
 * model advances on Sync and SyncAll or on the notices given to HostFlushed. After a cut,
 * RestoreDurableState rewrites the tracked directories from it. Record files opened here use the
 * mutex, counter and model of their file system, which must outlive them.
 */
#include "platform/fake/faulty_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/dos_error.h"
#include "platform/fake/host_file.h"

namespace fm {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Creates the file when it is absent, as it is in RestoreDurableState after the removals there.
// The new file has a new identity, so those taken earlier no longer apply.
void Spill(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Lists one level only, and a directory that cannot be opened gives an empty list. The paths are
// collected first so that a caller can remove files without disturbing the iteration.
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
      : fs_(fs), real_(std::move(real)), id_(id) {}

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
    // Half is rounded down: 7 bytes become 3, while a single byte becomes none and is reported as
    // disk full at once, without arming diskFull_.
    if (shortWrite) bytes = bytes.first(bytes.size() / 2);
    if (bytes.empty()) throw DosError(dos::kDiskFull, "short write: the disk is full");
    std::size_t put = real_->WriteAt(offset, bytes);
    // Armed only once the half has gone down; the next writing operation then fails in Step, which
    // clears the flag again.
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
    real_->Sync();
    // The real sync comes first, so that one that throws leaves the model at the bytes of the
    // previous sync. With AsTheHostTells the model waits for HostFlushed instead.
    if (fs_.flushes_ == FaultyFileSystem::Flushes::AsPromised) Synced();
  }
  void Close() override {
    std::lock_guard lock(fs_.mutex_);
    fs_.Step("close");
    real_->Close();
  }

 private:
  // Reads the file back through real_ rather than through ReadAt above, so that the bookkeeping
  // adds no operation and cannot meet a fault. A read may return less than asked, hence the loop;
  // one that returns nothing ends it, and the buffer is cut to what came.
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
  }

  FaultyFileSystem& fs_;
  std::unique_ptr<RecordFile> real_;
  // Taken at opening and kept, so that a sync after a rename still updates the right file. Empty
  // when the identity could not be read; syncs are then not recorded.
  std::optional<FaultyFileSystem::FileId> id_;
};

FaultyFileSystem::FaultyFileSystem(FileSystem& real, std::vector<std::filesystem::path> durableDirs,
                                   Flushes flushes)
    : real_(real), dirs_(std::move(durableDirs)), flushes_(flushes) {
  SnapshotAll();
}

FaultyFileSystem::~FaultyFileSystem() = default;

std::size_t FaultyFileSystem::AppendCut(std::uint64_t seed, const std::string& name,
                                        std::size_t added) {
  // A number from the seed and the name, the same in every run and build.
  std::uint64_t h = 1469598103934665603ULL ^ (seed * 0x9E3779B97F4A7C15ULL);
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ULL;
  // The shifts bring high bits down to where the remainder needs them: with 3 bytes added, only
  // the two lowest bits decide the result.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  // The divisor is added + 1 so that both ends can occur: 0 added gives 0, and 3 added gives 0 to
  // 3.
  return static_cast<std::size_t>(h % (added + 1));
}

std::optional<FaultyFileSystem::FileId> FaultyFileSystem::IdOf(const std::filesystem::path& path) {
  struct statx st {};
  // Flags of 0 make statx follow links, which HostFlushed relies on when it passes a /proc/self/fd
  // path.
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME, &st) != 0) return std::nullopt;
  // An inode number is given again to a file created after a deletion; the
  // birth time, where the file system keeps one, tells the two apart.
  FileId id{st.stx_ino, 0};
  // The mask tells whether a birth time was supplied. Without one, born stays 0 and the inode
  // alone identifies the file.
  if (st.stx_mask & STATX_BTIME)
    id.born = static_cast<std::int64_t>(st.stx_btime.tv_sec) * 1000000000 + st.stx_btime.tv_nsec;
  return id;
}

void FaultyFileSystem::HostFlushed(const std::string& call, int fd) {
  // The mutex is recursive, so a notice given on the same thread from inside a call beneath, which
  // already holds it, does not deadlock.
  std::lock_guard lock(mutex_);
  if (cut_ || flushes_ != Flushes::AsTheHostTells) return;
  // Replaced compares this count with its value before a call, to learn whether a flush was heard
  // during it.
  ++hostFlushes_;
  if (call == "syncfs") return SnapshotAll();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // Directories are matched by device and inode, because a descriptor carries no spelling of its
    // path to compare with dirs_. One that is not tracked matches nothing and changes nothing.
    for (const auto& dir : dirs_) {
      struct stat tracked {};
      if (::stat(dir.c_str(), &tracked) == 0 && tracked.st_dev == st.st_dev &&
          tracked.st_ino == st.st_ino)
        DirectorySynced(dir);
    }
    return;
  }
  // The bytes flushed, read through the descriptor itself: an open of the
  // file would break the lease an exclusive open holds on it. Only one open
  // for writing alone is opened again to be read.
  const std::filesystem::path self = "/proc/self/fd/" + std::to_string(fd);
  // The link leads to the open file itself, so the identity is right even if the file was renamed
  // after it was opened.
  const std::optional<FileId> id = IdOf(self);
  if (!id) return;
  Bytes bytes(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got =
        ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Synced(*id, ReadHostFile(self));  // open for writing alone
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  Synced(*id, std::move(bytes));
}

void FaultyFileSystem::DirectorySynced(const std::filesystem::path& dir) {
  // The old names go first, so that deletions and renames away become durable along with
  // creations. contents_ is left alone: a new file whose name was flushed but whose data was not
  // comes back empty in DataFirst order.
  std::erase_if(entries_, [&](const auto& entry) { return entry.first.parent_path() == dir; });
  for (const auto& path : RegularFiles(dir))
    if (auto id = IdOf(path)) entries_[path] = *id;
}

// Takes the present state of the tracked directories as fully durable and forgets all earlier
// identities and cuts. It counts no operation.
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

// Operation numbers run from construction, not from this call. A second open-ended fault replaces
// the first, and a second fault at the same number replaces the earlier one there.
void FaultyFileSystem::FailAt(std::int64_t nth, int dosNumber, bool fromThenOn) {
  std::lock_guard lock(mutex_);
  if (fromThenOn)
    failFrom_ = std::make_pair(nth, dosNumber);
  else
    failAt_[nth] = dosNumber;
}

void FaultyFileSystem::CutPowerAt(std::int64_t nth) {
  std::lock_guard lock(mutex_);
  // Step tests for equality, so a number already passed has no effect, and 0 means no cut.
  cutAt_ = nth;
}

int FaultyFileSystem::Step(const char* what) {
  // Nothing resets cut_, so Step keeps throwing even after RestoreDurableState; the restored files
  // have to be used through another file system object. Calls refused here are no longer counted.
  if (cut_) throw PowerCut();
  ++operations_;
  if (cutAt_ != 0 && operations_ == cutAt_) {
    ++injected_;
    cut_ = true;
    throw PowerCut();
  }
  const std::string_view kind(what);
  const bool writes = kind == "write" || kind == "write whole" || kind == "empty";
  // This is the second half of a short write already counted in injected_, so it is not counted
  // again. It comes before the planned faults: after a short write at operation 5, a write at 6
  // fails here and a fault planned for 6 is passed over.
  if (diskFull_ && writes) {
    diskFull_ = false;
    throw DosError(dos::kDiskFull, std::string("disk full after a short write, at ") + what);
  }
  int number = 0;
  if (auto it = failAt_.find(operations_); it != failAt_.end()) number = it->second;
  // The open-ended fault wins over a single one: with 57 planned at operation 5 and 61 from 4 on,
  // operation 5 fails with 61.
  if (failFrom_ && operations_ >= failFrom_->first) number = failFrom_->second;
  if (number == 0) return 0;
  if (number < 0) {
    const char* own = number == kShortWrite              ? "write"
                      : number == kDeleteDoneButNotFound ? "delete"
                                                         : "rename";
    // A fault that meets another kind of operation does nothing and is not counted. A short write
    // planned for operation 3 is lost if that is a read, and also if it is a whole-file write,
    // whose kind differs.
    if (kind != own) return 0;
    ++injected_;
    // Returned rather than thrown, because the caller must still carry out the operation, in full
    // or in half, before an error is reported.
    return number;
  }
  ++injected_;
  throw DosError(number,
                 std::string("injected fault at ") + what + " #" + std::to_string(operations_));
}

void FaultyFileSystem::Synced(const FileId& id, Bytes bytes) {
  contents_[id] = std::move(bytes);
  // The bytes just synced replace the old ones, so an earlier cut no longer limits what the disk
  // may hold.
  cutShort_.erase(id);
}

// Works in two passes: it reads the tracked files into memory and removes them, then writes back
// what the chosen order lets survive. DataFirst goes by the flushed names in entries_,
// MetadataFirst by the names found now.
void FaultyFileSystem::RestoreDurableState(CrashOrder order, std::uint64_t seed) {
  std::lock_guard lock(mutex_);
  // What the files hold now, by identity and by name.
  std::map<FileId, Bytes> now;
  // Keeping bytes by identity and names apart lets a rename be undone: if A became B with no
  // directory flush, DataFirst finds the bytes read from B under A's identity and writes them to
  // A, while B stays removed.
  std::map<std::filesystem::path, FileId> names;
  for (const auto& dir : dirs_) {
    for (const auto& path : RegularFiles(dir)) {
      if (auto id = IdOf(path)) {
        now[*id] = ReadHostFile(path);
        names[path] = *id;
      }
      // Removal must follow the reading above, since memory then holds the only copy. It also
      // clears names that the chosen order will not bring back.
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
    // only what lies beyond a file's last synced length is lost. A file cut
    // to nothing since its last flush is not: the cut is undone.
    for (const auto& [path, id] : entries_) {
      const Bytes* before = synced(id);
      Bytes bytes;
      if (before && cutShort_.contains(id)) {
        bytes = *before;
      } else if (auto current = now.find(id); current != now.end()) {
        bytes = current->second;
        // With 100 bytes synced, 30 of them overwritten since and 40 appended, the first 100
        // current bytes stay, overwritten ones included. A file never synced keeps none.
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
      // With 100 bytes synced and 140 now, kept is 100 and up to 40 more may follow. After an
      // emptying and 60 new bytes, the cut makes kept 0, and any part of the 60 may survive.
      std::size_t kept = before ? before->size() : 0;
      if (auto it = cutShort_.find(id); it != cutShort_.end()) kept = std::min(kept, it->second);
      kept = std::min(kept, current.size());
      // Without synced bytes kept is 0, so the range is empty and current only lends valid
      // iterators.
      Bytes bytes(before ? before->begin() : current.begin(),
                  (before ? before->begin() : current.begin()) + static_cast<std::ptrdiff_t>(kept));
      const std::size_t added = current.size() - kept;
      const std::size_t reached = AppendCut(seed, path.filename().string(), added);
      bytes.insert(bytes.end(), current.begin() + static_cast<std::ptrdiff_t>(kept),
                   current.begin() + static_cast<std::ptrdiff_t>(kept + reached));
      Spill(path, bytes);
    }
  }
  // The rewritten files have new identities, so the model is rebuilt; the restored state becomes
  // the durable one.
  SnapshotAll();
}

std::unique_ptr<RecordFile> FaultyFileSystem::Open(const std::string& name, int recordLength,
                                                   ShareMode mode, bool keepAcrossExec) {
  std::lock_guard lock(mutex_);
  Step("open");
  auto file = real_.Open(name, recordLength, mode, keepAcrossExec);
  // The identity is read after the open, so that a file created by the open has one.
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
  // The rename is done before the fault is reported, so the caller gets an error although the name
  // has moved. entries_ keeps the old name until the directory is flushed.
  real_.Rename(from, to);
  const std::string what = "rename " + from + " to " + to + " done, reported failed";
  if (fault == kRenameDoneButFailed) throw DosError(dos::kDeviceIo, what);
  if (fault == kRenameDoneButNotFound) throw DosError(dos::kFileNotFound, what);
  if (fault == kRenameDoneButExists) throw DosError(dos::kFileAlreadyExists, what);
}

void FaultyFileSystem::Replace(const std::string& from, const std::string& to) {
  std::lock_guard lock(mutex_);
  // Counted under the same kind as Rename, so kRenameDoneButFailed can befall a replacement too.
  const int fault = Step("rename");
  real_.Replace(from, to);
  if (fault == kRenameDoneButFailed)
    throw DosError(dos::kDeviceIo, "replace " + to + " by " + from + " done, reported failed");
}

void FaultyFileSystem::Delete(const std::string& name) {
  std::lock_guard lock(mutex_);
  const int fault = Step("delete");
  // entries_ and contents_ keep the deleted file, which lets DataFirst bring it back when the
  // directory was not flushed afterwards.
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
  // Read before the call beneath, so that a flush heard during it shows as a difference in
  // Replaced.
  const std::uint64_t flushes = hostFlushes_;
  real_.Empty(name);
  Replaced(name, flushes);
}

void FaultyFileSystem::WriteWhole(const std::string& name, std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  Step("write whole");
  const std::uint64_t flushes = hostFlushes_;
  real_.WriteWhole(name, bytes);
  Replaced(name, flushes);
}

void FaultyFileSystem::Replaced(const std::string& name, std::uint64_t flushesBefore) {
  // Flushed by the host within the call (a share flushes the file before
  // its close), it is on the disk; otherwise the file was cut to nothing
  // first, and of its old bytes the disk may hold none.
  if (hostFlushes_ != flushesBefore) return;
  // The old synced bytes stay in contents_: DataFirst restores them whole, while the 0 makes
  // MetadataFirst keep none of them.
  if (auto id = IdOf(real_.HostPath(name))) cutShort_[*id] = 0;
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
  // A sync that throws here leaves the model as it was, so nothing counts as durable by mistake.
  real_.SyncAll();
  // Every open file has written out what it held back (the cache above
  // flushes before it syncs), so the files as they stand are on the disk.
  if (flushes_ == Flushes::AsPromised) SnapshotAll();
}

// Takes no step, so it shifts no operation numbers and still answers after a power cut.
std::filesystem::path FaultyFileSystem::HostPath(const std::string& name) {
  std::lock_guard lock(mutex_);
  return real_.HostPath(name);
}

}  // namespace fm
