#include "platform/record_cache.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace fm {

// Reads ahead in chunks, a few of them kept; while Settled(), holds back one
// run of adjacent writes and keeps the file's length. It knows which thread
// wrote what it holds back: that thread's rename, deletion ... writes it
// out, through the file's lock, whichever thread uses the file by then;
// another thread's leaves it alone, as its calls are not ordered with it.
class CachedRecordFile : public RecordFile {
 public:
  using Registry = RecordCache::Registry;

  CachedRecordFile(std::unique_ptr<RecordFile> beneath, bool exclusive,
                   std::shared_ptr<Registry> registry)
      : beneath_(std::move(beneath)), exclusive_(exclusive), registry_(std::move(registry)) {}
  ~CachedRecordFile() override {
    if (registered_.load(std::memory_order_relaxed)) {
      std::lock_guard lock(registry_->mutex);
      registry_->files.erase(this);
    }
    // Close() wrote everything out on every orderly way; here only an
    // unwinding run can have left writes, and they go out as far as they can,
    // unheard (after a power cut the file system beneath takes none).
    try {
      WriteOut();
    } catch (...) {
    }
  }

  int RecordLength() const override { return beneath_->RecordLength(); }

  std::int64_t ByteLength() override {
    std::lock_guard lock(mutex_);
    if (size_ >= 0) return std::max(size_, PendingEnd());
    // A file no other open can change is asked for its first chunk instead:
    // a file shorter than a chunk then tells its length by the read cut
    // short, and the pass that follows a count has the chunk already.
    if (Settled() && chunks_.empty() && pending_.empty()) {
      ChunkFor(0, kChunkSize);
      if (size_ >= 0) return size_;
    }
    const std::int64_t length = std::max(beneath_->ByteLength(), PendingEnd());
    if (Settled()) size_ = length;
    return length;
  }

  std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes) override {
    std::lock_guard lock(mutex_);
    const std::int64_t end = offset + static_cast<std::int64_t>(bytes.size());
    if (!pending_.empty() && offset < PendingEnd() && end > pendingStart_) WriteOutHeld();
    // Nothing lies beyond a length this open knows: no read is needed there.
    if (size_ >= 0 && offset >= size_) return 0;
    const Chunk& chunk = ChunkFor(offset, bytes.size());
    const std::int64_t held = chunk.start + static_cast<std::int64_t>(chunk.bytes.size());
    const std::size_t available =
        offset < held ? std::min<std::size_t>(bytes.size(), held - offset) : 0;
    std::copy_n(chunk.bytes.begin() + (offset - chunk.start), available, bytes.begin());
    return available;
  }

  std::size_t WriteAt(std::int64_t offset, std::span<const std::uint8_t> bytes) override {
    bool heldBack = false;
    const std::size_t put = WriteAtLocked(offset, bytes, heldBack);
    // Known to the cache from its first write held back, so that the
    // writer's rename, deletion ... writes it out; a file only read, or
    // written through, never takes the cache's lock. Taken here, outside the
    // file's lock, which a write-out takes inside the cache's.
    if (heldBack && !registered_.load(std::memory_order_relaxed) &&
        !registered_.exchange(true, std::memory_order_relaxed)) {
      std::lock_guard lock(registry_->mutex);
      registry_->files.insert(this);
    }
    return put;
  }

  void LockRecord(std::int64_t n) override {
    std::lock_guard lock(mutex_);
    beneath_->LockRecord(n);
    chunks_.clear();
    if (!Settled()) size_ = -1;
  }
  void UnlockRecord(std::int64_t n) override {
    std::lock_guard lock(mutex_);
    WriteOutHeld();
    beneath_->UnlockRecord(n);
  }
  void LockWhole() override {
    std::lock_guard lock(mutex_);
    beneath_->LockWhole();
    wholeLocked_ = true;
    chunks_.clear();
    if (!exclusive_) size_ = -1;
  }
  void UnlockWhole() override {
    std::lock_guard lock(mutex_);
    WriteOutHeld();
    beneath_->UnlockWhole();
    wholeLocked_ = false;
    if (!exclusive_) size_ = -1;
  }
  // Others may not write while it is held, but one that does not lock may:
  // what was read ahead is read again.
  void LockWholeShared() override {
    std::lock_guard lock(mutex_);
    WriteOutHeld();
    beneath_->LockWholeShared();
    wholeLocked_ = false;
    chunks_.clear();
    if (!exclusive_) size_ = -1;
  }

  // What is held back stays so: the share marker still keeps the suite's
  // programs out, and the hold's end must not fail where a write can.
  bool LetOthersIn() override {
    std::lock_guard lock(mutex_);
    return beneath_->LetOthersIn();
  }
  std::string SoleOpenUnproved() const override { return beneath_->SoleOpenUnproved(); }
  // Others may have written while they were let in: what is read after the
  // proof is read again, as after a lock.
  void ProveAlone() override {
    std::lock_guard lock(mutex_);
    beneath_->ProveAlone();
    chunks_.clear();
    size_ = -1;
  }

  void Sync() override {
    std::lock_guard lock(mutex_);
    WriteOutHeld();
    beneath_->Sync();
  }
  void Close() override {
    std::lock_guard lock(mutex_);
    WriteOutHeld();
    beneath_->Close();
  }

  // Writes what is held back; on a failure keeps what did not go out, so
  // that doing the operation again writes exactly the rest. With `by`, only
  // what that thread wrote: a look at the file, without its lock, when the
  // writes are another thread's.
  void WriteOut(std::optional<std::thread::id> by = std::nullopt) {
    // Relaxed: a thread sees its own writes, and a stale look at another's
    // only leads to taking the lock.
    if (by && pendingBy_.load(std::memory_order_relaxed) != *by) return;
    std::lock_guard lock(mutex_);
    WriteOutHeld();
  }

 private:
  static constexpr std::size_t kChunkSize = 32 * 1024;
  static constexpr std::size_t kChunksKept = 32;  // at most 1 MiB a file
  static constexpr std::size_t kWriteBehind = 256 * 1024;

  // WriteAt under the file's lock; `heldBack`: the bytes wait in pending_.
  std::size_t WriteAtLocked(std::int64_t offset, std::span<const std::uint8_t> bytes,
                            bool& heldBack) {
    std::lock_guard lock(mutex_);
    if (!Settled()) {
      WriteOutHeld();
      const std::size_t put = beneath_->WriteAt(offset, bytes);
      KeepInChunks(offset, bytes.first(put));
      return put;
    }
    if (!pending_.empty() && (offset != PendingEnd() || pending_.size() >= kWriteBehind))
      WriteOutHeld();
    const std::int64_t end = offset + static_cast<std::int64_t>(bytes.size());
    if (size_ >= 0) size_ = std::max(size_, end);
    if (pending_.empty()) pendingStart_ = offset;
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    // Its last writer takes up all it holds back (a file handed to another
    // thread with writes held back goes with them).
    pendingBy_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    heldBack = true;
    KeepInChunks(offset, bytes);
    return bytes.size();
  }

  // WriteOut, with the file's lock held.
  void WriteOutHeld() {
    while (!pending_.empty()) {
      const std::size_t put = beneath_->WriteAt(pendingStart_, pending_);
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(put));
      pendingStart_ += static_cast<std::int64_t>(put);
    }
    pendingBy_.store(std::thread::id{}, std::memory_order_relaxed);
  }

  // No other open of the suite can change the file: it is locked whole by
  // this open, or opened exclusive.
  bool Settled() const { return wholeLocked_ || exclusive_; }
  std::int64_t PendingEnd() const {
    return pendingStart_ + static_cast<std::int64_t>(pending_.size());
  }

  // A piece of the file read ahead: `covered` bytes from `start` were asked
  // for; `bytes` holds those the file had (fewer at its end).
  struct Chunk {
    std::int64_t start = 0;
    std::size_t covered = 0;
    std::vector<std::uint8_t> bytes;
    std::uint64_t lastUse = 0;
    std::uint64_t readAt = 0;  // when it was read from the file
  };

  // Whether `c` answers for [at, at + size). A chunk cut short by the end of
  // the file says what lies beyond it only while no other open can append
  // there; otherwise the file is asked again.
  bool Answers(const Chunk& c, std::int64_t at, std::size_t size) const {
    const std::int64_t end = at + static_cast<std::int64_t>(size);
    const std::size_t known = Settled() ? c.covered : c.bytes.size();
    return at >= c.start && end <= c.start + static_cast<std::int64_t>(known);
  }

  // The chunk that holds [at, at + size), read when no chunk held does; of
  // two that hold it, the one read last. A few chunks are kept, the least
  // recently used one giving way, so that a walk in key order over a
  // movement file costs no more reads than one in record order.
  const Chunk& ChunkFor(std::int64_t at, std::size_t size) {
    ++uses_;
    // A pass finds its record in the chunk read last: no other is looked at.
    if (newest_ < chunks_.size() && Answers(chunks_[newest_], at, size)) {
      chunks_[newest_].lastUse = uses_;
      return chunks_[newest_];
    }
    Chunk* found = nullptr;
    for (Chunk& c : chunks_)
      if (Answers(c, at, size) && (found == nullptr || c.readAt > found->readAt)) found = &c;
    if (found != nullptr) {
      found->lastUse = uses_;
      return *found;
    }
    // A chunk begins where the chunk size divides the offset, unless the
    // record begins in a chunk held and runs past its end: then it begins at
    // the record, so that a pass reads every byte once instead of reading
    // the chunk before again.
    constexpr auto kChunk = static_cast<std::int64_t>(kChunkSize);
    const std::int64_t end = at + static_cast<std::int64_t>(size);
    std::int64_t start = at - at % kChunk;
    for (const Chunk& c : chunks_)
      if (Answers(c, at, 1)) start = at;
    const std::int64_t coveredEnd = std::max(end, start + kChunk);
    // What is held back within the chunk goes out first, so that the chunk
    // holds it too.
    if (!pending_.empty() && pendingStart_ < coveredEnd && PendingEnd() > start) WriteOutHeld();
    // A known length says where the file ends without asking for more.
    std::int64_t wanted = coveredEnd - start;
    if (size_ >= 0) wanted = std::clamp<std::int64_t>(size_ - start, 0, wanted);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(wanted));
    const std::size_t got = bytes.empty() ? 0 : beneath_->ReadAt(start, bytes);
    bytes.resize(got);
    // A read cut short by the end of the file tells its length.
    if (Settled() && size_ < 0 && got < static_cast<std::size_t>(wanted))
      size_ = std::max(start + static_cast<std::int64_t>(got), PendingEnd());

    Chunk* slot = nullptr;
    if (chunks_.size() < kChunksKept) {
      slot = &chunks_.emplace_back();
    } else {
      slot = &*std::min_element(chunks_.begin(), chunks_.end(), [](const Chunk& a, const Chunk& b) {
        return a.lastUse < b.lastUse;
      });
    }
    slot->start = start;
    slot->covered = static_cast<std::size_t>(coveredEnd - start);
    slot->bytes = std::move(bytes);
    slot->lastUse = uses_;
    slot->readAt = uses_;
    newest_ = static_cast<std::size_t>(slot - chunks_.data());
    return *slot;
  }

  // A write goes into the chunks that hold its bytes, so that a pass that
  // rewrites records in place reads each chunk once. A chunk that ends
  // before the write begins (a gap of unknown bytes) is dropped.
  void KeepInChunks(std::int64_t at, std::span<const std::uint8_t> bytes) {
    const std::int64_t end = at + static_cast<std::int64_t>(bytes.size());
    const std::size_t before = chunks_.size();
    std::erase_if(chunks_, [&](Chunk& c) {
      const std::int64_t coveredEnd = c.start + static_cast<std::int64_t>(c.covered);
      if (end <= c.start || at >= coveredEnd) return false;
      const std::int64_t from = std::max(at, c.start), to = std::min(end, coveredEnd);
      const std::int64_t held = c.start + static_cast<std::int64_t>(c.bytes.size());
      if (from > held) return true;
      if (to > held) c.bytes.resize(static_cast<std::size_t>(to - c.start));
      std::copy(bytes.begin() + (from - at), bytes.begin() + (to - at),
                c.bytes.begin() + (from - c.start));
      return false;
    });
    if (chunks_.size() != before) newest_ = kNone;
  }

  std::mutex mutex_;
  std::unique_ptr<RecordFile> beneath_;
  bool exclusive_;
  std::shared_ptr<Registry> registry_;
  std::atomic<bool> registered_{false};  // in registry_->files
  bool wholeLocked_ = false;
  std::int64_t size_ = -1;  // the file's length while Settled(), once known; -1 when not
  std::vector<Chunk> chunks_;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t newest_ = kNone;  // where in chunks_ the chunk read last is
  std::uint64_t uses_ = 0;
  std::vector<std::uint8_t> pending_;
  std::int64_t pendingStart_ = 0;
  // The thread that wrote what is held back; none when nothing is.
  std::atomic<std::thread::id> pendingBy_{};
};

RecordCache::RecordCache(FileSystem& beneath)
    : beneath_(beneath), open_(std::make_shared<Registry>()) {}

void RecordCache::WriteOutOwn() {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard lock(open_->mutex);
  for (CachedRecordFile* file : open_->files) file->WriteOut(self);
}

void RecordCache::WriteOutAll() {
  std::lock_guard lock(open_->mutex);
  for (CachedRecordFile* file : open_->files) file->WriteOut();
}

std::unique_ptr<RecordFile> RecordCache::Open(const std::string& name, int recordLength,
                                              ShareMode mode, bool keepAcrossExec) {
  return std::make_unique<CachedRecordFile>(beneath_.Open(name, recordLength, mode, keepAcrossExec),
                                            mode == ShareMode::Exclusive, open_);
}

bool RecordCache::Exists(const std::string& name) {
  return beneath_.Exists(name);
}

std::int64_t RecordCache::Length(const std::string& name) {
  WriteOutOwn();
  return beneath_.Length(name);
}

void RecordCache::Rename(const std::string& from, const std::string& to) {
  WriteOutOwn();
  beneath_.Rename(from, to);
}

void RecordCache::Replace(const std::string& from, const std::string& to) {
  WriteOutOwn();
  beneath_.Replace(from, to);
}

void RecordCache::Delete(const std::string& name) {
  WriteOutOwn();
  beneath_.Delete(name);
}

void RecordCache::DeleteEach(const std::vector<std::string>& names) {
  WriteOutOwn();
  beneath_.DeleteEach(names);
}

std::vector<std::string> RecordCache::Find(const std::string& pattern) {
  return beneath_.Find(pattern);
}

std::vector<FoundLink> RecordCache::FindLinks(const std::string& pattern) {
  return beneath_.FindLinks(pattern);
}

void RecordCache::Empty(const std::string& name) {
  WriteOutOwn();
  beneath_.Empty(name);
}

void RecordCache::WriteWhole(const std::string& name, std::span<const std::uint8_t> bytes) {
  WriteOutOwn();
  beneath_.WriteWhole(name, bytes);
}

std::vector<std::uint8_t> RecordCache::ReadWhole(const std::string& name) {
  WriteOutOwn();
  return beneath_.ReadWhole(name);
}

void RecordCache::SyncAll() {
  WriteOutAll();
  beneath_.SyncAll();
}

void RecordCache::MakeFolder(const std::string& name) {
  beneath_.MakeFolder(name);
}

std::filesystem::path RecordCache::HostPath(const std::string& name) {
  return beneath_.HostPath(name);
}

}  // namespace fm
