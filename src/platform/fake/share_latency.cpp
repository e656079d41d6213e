#include "platform/fake/share_latency.h"

#include <algorithm>
#include <thread>

namespace fm {

namespace {

// Sleeps to a little before the moment and spins the rest: a sleep alone
// wakes tens of microseconds late, which over thousands of round trips of
// 0.3 ms would be a share noticeably slower than the one asked for.
void SleepThenSpin(ShareLink::Clock::time_point until) {
  constexpr auto kSpin = std::chrono::microseconds(80);
  if (until - ShareLink::Clock::now() > kSpin) std::this_thread::sleep_until(until - kSpin);
  while (ShareLink::Clock::now() < until) {
  }
}

// The answer to a search: about 100 bytes a name, in replies of 64 KiB.
constexpr std::uint64_t kBytesPerListedName = 100;
constexpr std::uint64_t kListingReply = 64 * 1024;

}  // namespace

ShareLink::ShareLink(ShareTimes times, std::function<Clock::time_point()> now,
                     std::function<void(Clock::time_point)> waitUntil)
    : times_(times), now_(std::move(now)), waitUntil_(std::move(waitUntil)) {
  if (!now_) now_ = [] { return Clock::now(); };
  if (!waitUntil_) waitUntil_ = SleepThenSpin;
  times_.inFlight = std::max(1, times_.inFlight);
}

void ShareLink::Request(std::uint64_t bytes) {
  const auto seconds = [](double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
  };
  Clock::time_point sent;
  {
    std::unique_lock lock(mutex_);
    roomInWindow_.wait(lock, [&] { return inFlight_ < times_.inFlight; });
    ++inFlight_;
    mostInFlight_ = std::max(mostInFlight_.load(), inFlight_);
    ++requests_;
    bytes_ += bytes;
    sent = now_();
    if (bytes > 0) {
      linkFreeAt_ =
          std::max(linkFreeAt_, sent) + seconds(static_cast<double>(bytes) / times_.bytesPerSecond);
      sent = linkFreeAt_;
    }
  }
  waitUntil_(sent + seconds(times_.roundTrip));
  {
    std::lock_guard lock(mutex_);
    --inFlight_;
  }
  roomInWindow_.notify_one();
}

// An open file on the share: its requests go to the link, and it knows
// whether it holds writes the server has not flushed.
class ShareFile : public RecordFile {
 public:
  ShareFile(std::unique_ptr<RecordFile> beneath, bool exclusive, ShareTraffic& link,
            std::shared_ptr<ShareLatency::Registry> registry)
      : beneath_(std::move(beneath)),
        exclusive_(exclusive),
        link_(link),
        registry_(std::move(registry)) {
    std::lock_guard lock(registry_->mutex);
    registry_->files.insert(this);
  }
  ~ShareFile() override {
    std::lock_guard lock(registry_->mutex);
    registry_->files.erase(this);
  }

  int RecordLength() const override { return beneath_->RecordLength(); }
  std::int64_t ByteLength() override {
    link_.Request();
    return beneath_->ByteLength();
  }
  std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes) override {
    const std::size_t got = beneath_->ReadAt(offset, bytes);
    link_.Request(got);
    return got;
  }
  std::size_t WriteAt(std::int64_t offset, std::span<const std::uint8_t> bytes) override {
    link_.Request(bytes.size());
    const std::size_t put = beneath_->WriteAt(offset, bytes);
    unflushed_ = unflushed_ || put > 0;
    return put;
  }
  void LockRecord(std::int64_t n) override {
    link_.Request();
    beneath_->LockRecord(n);
  }
  void UnlockRecord(std::int64_t n) override {
    link_.Request();
    beneath_->UnlockRecord(n);
  }
  void LockWhole() override {
    link_.Request();
    beneath_->LockWhole();
  }
  void UnlockWhole() override {
    link_.Request();
    beneath_->UnlockWhole();
  }
  // A share grants no lease, so nothing goes to the server to end one.
  bool LetOthersIn() override { return beneath_->LetOthersIn(); }
  std::string SoleOpenUnproved() const override { return beneath_->SoleOpenUnproved(); }
  // Without a lease the proof is the test of the records for another PC's
  // lock, made again.
  void ProveAlone() override {
    if (exclusive_) link_.Requests(2);
    beneath_->ProveAlone();
  }
  void LockWholeShared() override {
    link_.Request();
    beneath_->LockWholeShared();
  }
  void Sync() override {
    link_.Request();
    beneath_->Sync();
    unflushed_ = false;
  }
  void Close() override {
    FlushIfWritten();
    link_.Requests(2);
    beneath_->Close();
  }

  void FlushIfWritten() {
    if (!unflushed_) return;
    link_.Request();
    unflushed_ = false;
  }

 private:
  std::unique_ptr<RecordFile> beneath_;
  bool exclusive_;
  ShareTraffic& link_;
  std::shared_ptr<ShareLatency::Registry> registry_;
  bool unflushed_ = false;
};

ShareLatency::ShareLatency(FileSystem& beneath, ShareLink& link)
    : beneath_(beneath), link_(link), open_(std::make_shared<Registry>()) {}

std::unique_lock<std::mutex> ShareLatency::HoldDirectoryOf(const std::string& name) {
  const std::size_t slash = name.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash);
  std::mutex* directory = nullptr;
  {
    std::lock_guard lock(directoriesMutex_);
    directory = &directories_[folder];
  }
  return std::unique_lock(*directory);
}

std::unique_ptr<RecordFile> ShareLatency::Open(const std::string& name, int recordLength,
                                               ShareMode mode, bool keepAcrossExec) {
  const bool exclusive = mode == ShareMode::Exclusive;
  std::unique_ptr<RecordFile> file;
  if (beneath_.Exists(name)) {
    link_.Request();
    file = beneath_.Open(name, recordLength, mode, keepAcrossExec);
  } else {
    // The look that finds nothing, then the create, which holds the folder.
    link_.Request();
    auto directory = HoldDirectoryOf(name);
    link_.Request();
    file = beneath_.Open(name, recordLength, mode, keepAcrossExec);
  }
  // The share marker's lock; an exclusive open then tests the records for
  // another PC's lock by taking a lock there and giving it up.
  link_.Requests(exclusive ? 3 : 1);
  return std::make_unique<ShareFile>(std::move(file), exclusive, link_, open_);
}

bool ShareLatency::Exists(const std::string& name) {
  link_.Request();
  return beneath_.Exists(name);
}

std::int64_t ShareLatency::Length(const std::string& name) {
  link_.Request();
  return beneath_.Length(name);
}

void ShareLatency::Rename(const std::string& from, const std::string& to) {
  auto directory = HoldDirectoryOf(from);
  link_.Request();
  beneath_.Rename(from, to);
}

void ShareLatency::Replace(const std::string& from, const std::string& to) {
  auto directory = HoldDirectoryOf(from);
  link_.Request();
  beneath_.Replace(from, to);
}

void ShareLatency::Delete(const std::string& name) {
  auto directory = HoldDirectoryOf(name);
  link_.Request();
  beneath_.Delete(name);
}

void ShareLatency::DeleteEach(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    auto directory = HoldDirectoryOf(name);
    link_.Request();
  }
  beneath_.DeleteEach(names);
}

std::vector<std::string> ShareLatency::Find(const std::string& pattern) {
  std::vector<std::string> names = beneath_.Find(pattern);
  const std::uint64_t bytes = names.size() * kBytesPerListedName;
  // A reply for each 64 KiB of the answer, one at least (the last says
  // there is no more).
  for (std::uint64_t sent = 0; sent < bytes || sent == 0; sent += kListingReply)
    link_.Request(std::min(kListingReply, bytes - sent));
  return names;
}

std::vector<FoundLink> ShareLatency::FindLinks(const std::string& pattern) {
  link_.Request();  // a listing of the directory, as the search for names
  return beneath_.FindLinks(pattern);
}

void ShareLatency::Empty(const std::string& name) {
  link_.Requests(3);
  beneath_.Empty(name);
}

void ShareLatency::WriteWhole(const std::string& name, std::span<const std::uint8_t> bytes) {
  link_.Request();
  link_.Request(bytes.size());
  link_.Requests(2);
  beneath_.WriteWhole(name, bytes);
}

std::vector<std::uint8_t> ShareLatency::ReadWhole(const std::string& name) {
  link_.Request();
  std::vector<std::uint8_t> bytes = beneath_.ReadWhole(name);
  link_.Request(bytes.size());
  link_.Request();
  return bytes;
}

void ShareLatency::SyncAll() {
  {
    std::lock_guard lock(open_->mutex);
    for (ShareFile* file : open_->files) file->FlushIfWritten();
  }
  link_.Request();
  beneath_.SyncAll();
}

void ShareLatency::MakeFolder(const std::string& name) {
  link_.Request();
  auto directory = HoldDirectoryOf(name);
  link_.Request();
  beneath_.MakeFolder(name);
}

std::filesystem::path ShareLatency::HostPath(const std::string& name) {
  link_.Request();
  return beneath_.HostPath(name);
}

}  // namespace fm
