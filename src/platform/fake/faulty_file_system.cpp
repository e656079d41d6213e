#include "platform/fake/faulty_file_system.h"

#include <sys/stat.h>

#include <fstream>

#include "platform/dos_error.h"

namespace fm {

namespace {

std::vector<std::uint8_t> Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::optional<std::uint64_t> Inode(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_ino;
}

class FaultyRecordFile : public RecordFile {
 public:
  FaultyRecordFile(FaultyFileSystem& fs, std::unique_ptr<RecordFile> real,
                   std::filesystem::path path)
      : fs_(fs), real_(std::move(real)), path_(std::move(path)) {}

  int RecordLength() const override { return real_->RecordLength(); }
  std::int64_t ByteLength() override {
    fs_.Step("length");
    return real_->ByteLength();
  }
  void Read(std::int64_t n, std::span<std::uint8_t> record) override {
    fs_.Step("read");
    real_->Read(n, record);
  }
  void Write(std::int64_t n, std::span<const std::uint8_t> record) override {
    if (fs_.Step("write")) {
      // Half the record reaches the file; then the disk is full.
      std::vector<std::uint8_t> half(record.begin(), record.end());
      std::int64_t length = real_->ByteLength();
      std::int64_t at = (n - 1) * RecordLength();
      std::vector<std::uint8_t> existing(record.size());
      if (at < length) real_->Read(n, existing);
      std::copy(record.begin(), record.begin() + record.size() / 2, existing.begin());
      real_->Write(n, existing);
      throw DosError(dos::kDiskFull, "short write");
    }
    real_->Write(n, record);
  }
  void LockRecord(std::int64_t n) override {
    fs_.Step("lock record");
    real_->LockRecord(n);
  }
  void UnlockRecord(std::int64_t n) override {
    fs_.Step("unlock record");
    real_->UnlockRecord(n);
  }
  void LockWhole() override {
    fs_.Step("lock");
    real_->LockWhole();
  }
  void UnlockWhole() override {
    fs_.Step("unlock");
    real_->UnlockWhole();
  }
  void Sync() override {
    fs_.Step("sync");
    // What reached the disk is what this file system remembers; the host's
    // own flush would only cost the tests time.
    real_->Close();
    fs_.FileSynced(path_);
  }
  void Close() override {
    fs_.Step("close");
    real_->Close();
  }

 private:
  FaultyFileSystem& fs_;
  std::unique_ptr<RecordFile> real_;
  std::filesystem::path path_;
};

}  // namespace

FaultyFileSystem::FaultyFileSystem(FileSystem& real, std::vector<std::filesystem::path> durableDirs)
    : real_(real), dirs_(std::move(durableDirs)) {
  SnapshotAll();
}

void FaultyFileSystem::SnapshotAll() {
  entries_.clear();
  contents_.clear();
  for (const auto& dir : dirs_) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
      if (!entry.is_regular_file()) continue;
      auto inode = Inode(entry.path());
      if (!inode) continue;
      entries_[entry.path()] = *inode;
      contents_[*inode] = Slurp(entry.path());
    }
  }
}

void FaultyFileSystem::FailAt(std::int64_t nth, int dosNumber, bool fromThenOn) {
  if (fromThenOn)
    failFrom_ = std::make_pair(nth, dosNumber);
  else
    failAt_[nth] = dosNumber;
}

void FaultyFileSystem::CutPowerAt(std::int64_t nth) {
  cutAt_ = nth;
}

bool FaultyFileSystem::Step(const char* what) {
  ++operations_;
  if (cutAt_ != 0 && operations_ == cutAt_) {
    ++injected_;
    throw PowerCut();
  }
  int number = 0;
  if (auto it = failAt_.find(operations_); it != failAt_.end()) number = it->second;
  if (failFrom_ && operations_ >= failFrom_->first) number = failFrom_->second;
  if (number == 0) return false;
  // The two faults of one kind of operation befall only that kind.
  if (number == kShortWrite || number == kRenameDoneButFailed) {
    const bool hits = std::string_view(what) == (number == kShortWrite ? "write" : "rename");
    if (hits) ++injected_;
    return hits;
  }
  ++injected_;
  throw DosError(number,
                 std::string("injected fault at ") + what + " #" + std::to_string(operations_));
}

void FaultyFileSystem::FileSynced(const std::filesystem::path& path) {
  if (auto inode = Inode(path)) contents_[*inode] = Slurp(path);
}

void FaultyFileSystem::RestoreDurableState() {
  // What the files hold now, by inode: a write that went to the disk's cache
  // in place of synced bytes may have reached the platter, so it stays; only
  // what lies beyond a file's last synced length is lost.
  std::map<std::uint64_t, std::vector<std::uint8_t>> now;
  for (const auto& dir : dirs_) {
    std::error_code ec;
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
      if (entry.is_regular_file()) paths.push_back(entry.path());
    for (const auto& path : paths) {
      if (auto inode = Inode(path)) now[*inode] = Slurp(path);
      std::filesystem::remove(path, ec);
    }
  }
  for (const auto& [path, inode] : entries_) {
    std::vector<std::uint8_t> bytes;
    auto synced = contents_.find(inode);
    const std::size_t syncedLength = synced != contents_.end() ? synced->second.size() : 0;
    if (auto current = now.find(inode); current != now.end()) {
      bytes = current->second;
      bytes.resize(std::min(bytes.size(), syncedLength));
    } else if (synced != contents_.end()) {
      bytes = synced->second;  // deleted since: the directory never knew
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  SnapshotAll();
}

std::unique_ptr<RecordFile> FaultyFileSystem::Open(const std::string& name, int recordLength,
                                                   ShareMode mode, bool keepAcrossExec) {
  Step("open");
  auto file = real_.Open(name, recordLength, mode, keepAcrossExec);
  return std::make_unique<FaultyRecordFile>(*this, std::move(file), real_.HostPath(name));
}

bool FaultyFileSystem::Exists(const std::string& name) {
  Step("exists");
  return real_.Exists(name);
}

std::int64_t FaultyFileSystem::Length(const std::string& name) {
  Step("length");
  return real_.Length(name);
}

void FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
  bool reportFailure = Step("rename");
  real_.Rename(from, to);
  if (reportFailure) throw DosError(dos::kDeviceIo, "rename done, reported failed");
}

void FaultyFileSystem::Delete(const std::string& name) {
  Step("delete");
  real_.Delete(name);
}

std::vector<std::string> FaultyFileSystem::Find(const std::string& pattern) {
  Step("find");
  return real_.Find(pattern);
}

void FaultyFileSystem::Empty(const std::string& name) {
  Step("empty");
  real_.Empty(name);
}

void FaultyFileSystem::WriteWhole(const std::string& name, std::span<const std::uint8_t> bytes) {
  Step("write whole");
  real_.WriteWhole(name, bytes);
}

std::vector<std::uint8_t> FaultyFileSystem::ReadWhole(const std::string& name) {
  Step("read whole");
  return real_.ReadWhole(name);
}

void FaultyFileSystem::MakeFolder(const std::string& name) {
  Step("make folder");
  real_.MakeFolder(name);
}

void FaultyFileSystem::SyncAll() {
  Step("sync all");
  // Every open file has written out what it held back (the closing flushes
  // before it syncs), so the files as they stand are what is on the disk.
  SnapshotAll();
}

}  // namespace fm
