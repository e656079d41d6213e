/*
 * Keeps a tree of folders and files in memory and answers for it both by DOS names and by host
 * paths. A DOS name goes through Split, which finds its folder, and Look, which finds the entry in
 * any letter case and corrects the spelling; the operation then changes the folder's map or the
 * node. Host paths are matched exactly as spelled. The nodes share one Disk that counts their
 * bytes, and each open holds its node, so a deleted file lives on until its last open goes. Locks
 * belong to the open that took them.
 */
#include "platform/fake/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <span>
#include <stdexcept>
#include <utility>

#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/dos_pattern.h"
#include "platform/posix/errno_map.h"
#include "platform/posix/posix_record_file.h"

namespace fm {

using posix::ErrnoContext;
using posix::ThrowErrno;

// What the disk holds in all, shared by every node so that a file deleted
// while open keeps its bytes counted until its last open goes.
struct MemoryFileSystem::Disk {
  // A limit on file contents alone; names and folders cost nothing.
  std::uint64_t capacity = 0;
  std::uint64_t used = 0;
  // The last change number given out. It only grows, so two changes never get the same stamp.
  std::uint64_t stamps = 0;
  std::int64_t flushes = 0;
  // Set when a write was cut short or refused for lack of room; it stays set when room is freed
  // later.
  bool filled = false;
};

// A folder (its entries by name as spelled) or a file (its bytes and the
// locks of the opens on it).
struct MemoryFileSystem::Node {
  struct Lock {
    const void* owner;  // the open holding it
    std::int64_t start, end;
    // Shared locks of different owners may overlap; a write lock tolerates no other owner's lock
    // in its range.
    bool write;
  };

  Node(bool isFolder, std::shared_ptr<Disk> on) : folder(isFolder), disk(std::move(on)) {}
  // Runs when the last holder lets go, be it the folder's entry or an open, and gives the bytes
  // back to the disk then.
  ~Node() { disk->used -= bytes.size(); }

  void Resize(std::size_t size) {
    // Must come before the resize, as it needs the old size: 100 used, with this file growing from
    // 30 to 50, gives 120. The capacity is not checked here; WriteInto does that before it grows a
    // file.
    disk->used = disk->used - bytes.size() + size;
    bytes.resize(size, 0);
  }
  void Changed() { stamp = ++disk->stamps; }

  // A lock of `owner` on [start, end), as fcntl(F_OFD_SETLK) takes it: false
  // when another owner's lock conflicts; an owner's own locks in the range
  // are replaced.
  bool LockedByOthers(const void* owner, std::int64_t start, std::int64_t end) const {
    // Half-open ranges overlap when each starts before the other ends, so [0, 10) and [10, 20) do
    // not. A shared lock counts here as well.
    for (const Lock& l : locks)
      if (l.owner != owner && l.start < end && start < l.end) return true;
    return false;
  }
  bool SetLock(const void* owner, std::int64_t start, std::int64_t end, bool write) {
    // All conflicts are looked for before anything changes, so a refused lock leaves the owner's
    // earlier locks as they were.
    for (const Lock& l : locks)
      if (l.owner != owner && l.start < end && start < l.end && (write || l.write)) return false;
    // Clears the owner's own locks from the range first, which is how a write lock turns into a
    // shared one without a moment unlocked between.
    Unlock(owner, start, end);
    locks.push_back({owner, start, end, write});
    return true;
  }
  // Cuts the range out of the owner's locks and keeps what sticks out on either side: [0, 100)
  // less [40, 60) leaves [0, 40) and [60, 100). A range that holds no lock of the owner is no
  // error.
  void Unlock(const void* owner, std::int64_t start, std::int64_t end) {
    std::vector<Lock> kept;
    for (const Lock& l : locks) {
      if (l.owner != owner || l.end <= start || end <= l.start) {
        kept.push_back(l);
        continue;
      }
      if (l.start < start) kept.push_back({owner, l.start, start, l.write});
      if (end < l.end) kept.push_back({owner, end, l.end, l.write});
    }
    locks = std::move(kept);
  }
  void DropLocks(const void* owner) {
    std::erase_if(locks, [&](const Lock& l) { return l.owner == owner; });
  }

  bool folder;
  // Shared ownership lets an open outlive the file system and still settle its bytes in ~Node.
  std::shared_ptr<Disk> disk;
  std::map<std::string, std::shared_ptr<Node>> entries;
  std::vector<std::uint8_t> bytes;
  std::uint64_t stamp = 0;
  std::vector<Lock> locks;
  // The exclusive open that holds the other opens back, and whether one
  // came meanwhile.
  const void* holder = nullptr;
  bool askedDuringHold = false;
};

// A DOS name resolved to a host folder and a last component. Split fills it in without failing on
// missing folders; Look then corrects the leaf, so an entry may be erased by `leaf` only after
// Look has found it.
struct MemoryFileSystem::Place {
  std::filesystem::path dir;
  std::string leaf;  // as written; as the folder spells it once looked up
  bool dirFound = true;

  // Appending an empty leaf would add a trailing separator, so the folder is returned as it is.
  std::filesystem::path Path() const { return leaf.empty() ? dir : dir / leaf; }
};

namespace {

using Node = MemoryFileSystem::Node;

// ASCII letters alone are folded, whatever the locale; other bytes must match exactly.
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// The entry of `folder` named `name` as written, else in another letter case
// (the first such spelling in byte order); `name` then holds the spelling.
std::shared_ptr<Node> Named(const Node& folder, std::string& name) {
  // The exact spelling wins, so where PutHostFile made both A.DAT and a.dat, each is reached by
  // its own name.
  if (auto it = folder.entries.find(name); it != folder.entries.end()) return it->second;
  for (const auto& [spelling, node] : folder.entries)
    if (SameName(spelling, name)) {
      // Hands back the map's key, which the later exact lookups and erasures depend on.
      name = spelling;
      return node;
    }
  return nullptr;
}

// Whether `inner` lies in (or is) the folder `outer`.
bool Within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  // Compares whole components, so /data/ab does not count as inside /data/a although the text
  // begins alike.
  auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end();
}

// Writes `bytes` at `offset` as far as the disk has room, the gap before
// them filled with zeros; how many went in. None fitting is error 61.
std::size_t WriteInto(Node& file, MemoryFileSystem::Disk& disk, std::int64_t offset,
                      std::span<const std::uint8_t> bytes, const std::string& name) {
  if (bytes.empty()) return 0;
  if (offset < 0) ThrowErrno(EINVAL, ErrnoContext::FileIo, "write", name);
  const auto at = static_cast<std::uint64_t>(offset);
  const std::uint64_t size = file.bytes.size();
  std::uint64_t take = bytes.size();
  // Room matters only when the write reaches past the end; overwriting existing bytes works on a
  // full disk.
  if (at + take > size) {
    const std::uint64_t room = disk.capacity - disk.used;
    // The gap before the offset costs room too. With 100 bytes in the file and 20 free, a write at
    // 120 has no byte that fits and fails before the file is touched.
    if (at >= size + room) {
      disk.filled = true;
      ThrowErrno(ENOSPC, ErrnoContext::FileIo, "write", name);
    }
    if (at + take > size + room) {
      // With 100 bytes in the file and 20 free, 30 bytes at 110 would end at 140, past 120, so 10
      // go in.
      take = size + room - at;
      disk.filled = true;
    }
    file.Resize(static_cast<std::size_t>(at + take));
  }
  std::copy_n(bytes.begin(), take, file.bytes.begin() + static_cast<std::ptrdiff_t>(at));
  file.Changed();
  return static_cast<std::size_t>(take);
}

}  // namespace

// One open of a file: an open file description, with its own locks.
class MemoryRecordFile : public RecordFile {
 public:
  // Takes no lock itself. The object's address is the owner of its locks, so it must stay where it
  // is; Open locks the share marker once it exists.
  MemoryRecordFile(std::shared_ptr<Node> file, std::string name, int recordLength, bool exclusive)
      : file_(std::move(file)),
        name_(std::move(name)),
        recordLength_(recordLength),
        exclusive_(exclusive) {}
  ~MemoryRecordFile() override {
    // After Close the locks are already gone and file_ is null.
    if (file_) GiveUp();
  }

  int RecordLength() const override { return recordLength_; }
  std::int64_t ByteLength() override { return static_cast<std::int64_t>(Usable().bytes.size()); }
  std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes) override {
    const Node& file = Usable();
    if (offset < 0) ThrowErrno(EINVAL, ErrnoContext::FileIo, "read", name_);
    const auto at = static_cast<std::uint64_t>(offset);
    // Reading at or past the end gives 0 bytes, not an error; a read across it is short: 20 bytes
    // asked at 90 of 100 give 10.
    if (at >= file.bytes.size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(bytes.size(), file.bytes.size() - at);
    std::copy_n(file.bytes.begin() + static_cast<std::ptrdiff_t>(at), n, bytes.begin());
    return n;
  }
  std::size_t WriteAt(std::int64_t offset, std::span<const std::uint8_t> bytes) override {
    // Neither reads nor writes look at the locks; callers that share a file must take them first.
    Node& file = Usable();
    return WriteInto(file, *file.disk, offset, bytes, name_);
  }
  void LockRecord(std::int64_t n) override {
    Lock(RecordOffset(n), recordLength_, "lock record of");
  }
  void UnlockRecord(std::int64_t n) override {
    const std::int64_t at = RecordOffset(n);
    Usable().Unlock(this, at, at + recordLength_);
  }
  void LockWhole() override { Lock(0, posix::kWholeFileEnd, "lock"); }
  void UnlockWhole() override { Usable().Unlock(this, 0, posix::kWholeFileEnd); }
  // A lock of this open's own in the range becomes this one in one step.
  void LockWholeShared() override {
    if (!Usable().SetLock(this, 0, posix::kWholeFileEnd, false))
      ThrowErrno(EAGAIN, ErrnoContext::Lock, "lock shared", name_);
  }
  bool LetOthersIn() override {
    Node& file = Usable();
    // An open that holds nobody back has nothing to release and reports no one waiting.
    if (file.holder != this) return false;
    file.holder = nullptr;
    // True when an open was refused during the hold; the flag is cleared so that the next hold
    // starts afresh.
    return std::exchange(file.askedDuringHold, false);
  }
  // Every other open of the file is one of this file system's, which an
  // exclusive open's share marker already keeps out: only a record lock left
  // by one can be there.
  void ProveAlone() override {
    Node& file = Usable();
    // A shared open never becomes the holder, and a second call by the holder changes nothing.
    if (!exclusive_ || file.holder == this) return;
    if (file.LockedByOthers(this, 0, posix::kWholeFileEnd))
      throw DosError(dos::kPermissionDenied,
                     "open exclusive " + name_ + ": its records are locked by another open");
    // From here on Open refuses further opens of this file and notes the attempt in
    // askedDuringHold.
    file.holder = this;
  }
  std::string SoleOpenUnproved() const override { return ""; }
  // The bytes are in the node as soon as they are written, so a sync is merely counted.
  void Sync() override { ++Usable().disk->flushes; }
  void Close() override {
    // Called for its throw: closing twice is an error like any other use after the close.
    Usable();
    // Must precede the reset, which may destroy the node if the file was deleted meanwhile.
    GiveUp();
    file_.reset();
  }

 private:
  Node& Usable() const {
    if (!file_) throw DosError(dos::kBadFileNumber, "use of " + name_ + " after its close");
    return *file_;
  }
  // Its locks and its hold go with it.
  void GiveUp() {
    file_->DropLocks(this);
    if (file_->holder == this) file_->holder = nullptr;
  }
  void Lock(std::int64_t start, std::int64_t length, const char* what) {
    if (!Usable().SetLock(this, start, start + length, true))
      ThrowErrno(EAGAIN, ErrnoContext::Lock, what, name_);
  }

  std::shared_ptr<Node> file_;  // null once closed
  std::string name_;
  int recordLength_;
  bool exclusive_;
};

MemoryFileSystem::MemoryFileSystem(std::filesystem::path dataDir, std::filesystem::path driveRoot,
                                   std::uint64_t capacity)
    : dataDir_(std::move(dataDir)),
      driveRoot_(std::move(driveRoot)),
      disk_(std::make_shared<Disk>()) {
  disk_->capacity = capacity;
  // The root must exist before MakeHostFolder walks down from it, and the data folder before it
  // can be cached below.
  root_ = NewNode(true);
  MakeHostFolder(dataDir_);
  MakeHostFolder(driveRoot_);
  dataFolder_ = FolderAt(dataDir_);
}

MemoryFileSystem::~MemoryFileSystem() = default;

std::shared_ptr<Node> MemoryFileSystem::NewNode(bool folder) const {
  auto node = std::make_shared<Node>(folder, disk_);
  node->Changed();
  return node;
}

std::shared_ptr<Node> MemoryFileSystem::FolderAt(const std::filesystem::path& path) const {
  // Nearly every name lies in the data directory, which stays where it is.
  if (path.native() == dataDir_.native() && dataFolder_ != nullptr) return dataFolder_;
  std::shared_ptr<Node> at = root_;
  // Normalising settles \"..\" by text alone, without asking whether the folder before it exists;
  // Split checks that beforehand for DOS names.
  for (const auto& component : path.lexically_normal().relative_path()) {
    if (component.empty() || component == ".") continue;
    auto it = at->entries.find(component.string());
    // A file in the middle of the path counts as no folder, just like a missing entry.
    if (it == at->entries.end() || !it->second->folder) return nullptr;
    at = it->second;
  }
  return at;
}

MemoryFileSystem::Place MemoryFileSystem::Split(const std::string& name) const {
  Place place;
  const DosPath path = SplitDosPath(name);
  place.dir = path.fromDriveRoot ? driveRoot_ : dataDir_;
  const std::vector<std::string>& components = path.parts;
  for (std::size_t k = 0; k + 1 < components.size(); ++k) {
    // A copy, since Named rewrites it to the folder's spelling: for sub\\a.dat with a folder SUB,
    // the path gets SUB, which FolderAt then finds exactly.
    std::string component = components[k];
    if (place.dirFound && component != "." && component != "..") {
      const std::shared_ptr<Node> dir = FolderAt(place.dir);
      // Remembered in the flag because normalising would hide it: NONE\\..\\A.DAT would otherwise
      // resolve to A.DAT although NONE does not exist. The remaining parts are still appended as
      // written.
      if (dir == nullptr || Named(*dir, component) == nullptr) place.dirFound = false;
    }
    place.dir /= component;
  }
  if (!components.empty()) place.leaf = components.back();
  return place;
}

std::shared_ptr<Node> MemoryFileSystem::Look(Place& place) const {
  std::shared_ptr<Node> dir = place.dirFound ? FolderAt(place.dir) : nullptr;
  // Without a leaf the name means the folder itself.
  if (dir == nullptr || place.leaf.empty()) return dir;
  return Named(*dir, place.leaf);
}

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::LookOrCreate(
    Place& place, const std::string& name) const {
  // What is found may be a folder, so callers must test for that before using it as a file.
  if (std::shared_ptr<Node> file = Look(place)) return file;
  const std::shared_ptr<Node> dir = place.dirFound ? FolderAt(place.dir) : nullptr;
  if (dir == nullptr) throw DosError(dos::kPathNotFound, "create " + name + ": no such directory");
  return dir->entries[place.leaf] = NewNode(false);
}

std::unique_ptr<RecordFile> MemoryFileSystem::Open(const std::string& name, int recordLength,
                                                   ShareMode mode, bool) {
  Place place = Split(name);
  // A missing file is created here.
  std::shared_ptr<Node> file = LookOrCreate(place, name);
  if (file->folder) ThrowErrno(EISDIR, ErrnoContext::File, "open", name);
  const bool exclusive = mode == ShareMode::Exclusive;
  // An open of this machine while an exclusive one holds the others back
  // fails at once, as the program's own opens do, and the holder hears of it.
  if (file->holder != nullptr) {
    file->askedDuringHold = true;
    ThrowErrno(EAGAIN, ErrnoContext::Lock, exclusive ? "open exclusive" : "open shared", name);
  }
  // Made before the lock, since its address is the lock's owner. If a later step throws, its
  // destructor gives up whatever was taken.
  auto open = std::make_unique<MemoryRecordFile>(file, name, recordLength, exclusive);
  // The marker is locked shared or exclusive to match the mode: any number of shared opens stand
  // together, while an exclusive one tolerates no other.
  if (!file->SetLock(open.get(), posix::kShareMarker, posix::kShareMarker + 1, exclusive))
    ThrowErrno(EAGAIN, ErrnoContext::Lock, exclusive ? "open exclusive" : "open shared", name);
  open->ProveAlone();
  return open;
}

bool MemoryFileSystem::Exists(const std::string& name) {
  Place place = Split(name);
  return Look(place) != nullptr;
}

std::int64_t MemoryFileSystem::Length(const std::string& name) {
  Place place = Split(name);
  const std::shared_ptr<Node> node = Look(place);
  if (node == nullptr) ThrowErrno(ENOENT, ErrnoContext::File, "stat", name);
  // A folder has no bytes of its own, so its length is 0.
  return static_cast<std::int64_t>(node->bytes.size());
}

void MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  Place source = Split(from);
  Place target = Split(to);
  const std::shared_ptr<Node> node = Look(source);
  // A missing source first (53), then a target in any letter case (58).
  if (node == nullptr) ThrowErrno(ENOENT, ErrnoContext::File, "rename " + from + " to", to);
  // Changing just the letter case of a name is refused as well, since the target then finds the
  // source.
  if (Look(target) != nullptr) ThrowErrno(EEXIST, ErrnoContext::File, "rename " + from + " to", to);
  const std::shared_ptr<Node> dir = target.dirFound ? FolderAt(target.dir) : nullptr;
  if (dir == nullptr || source.leaf.empty() || target.leaf.empty())
    ThrowErrno(ENOENT, ErrnoContext::File, "rename " + from + " to", to);
  // Moving folder A to A\\B would cut it off from the root and leave it inside itself.
  if (node->folder && Within(target.dir.lexically_normal(), source.Path().lexically_normal()))
    ThrowErrno(EINVAL, ErrnoContext::File, "rename " + from + " to", to);
  Move(source, *dir, target.leaf, node);
  // Recorded after success alone, with both names as the caller gave them.
  renames_.emplace_back(from, to);
}

void MemoryFileSystem::Replace(const std::string& from, const std::string& to) {
  Place source = Split(from);
  Place target = Split(to);
  const std::shared_ptr<Node> node = Look(source);
  const std::string what = "replace " + to + " by";
  if (node == nullptr || source.leaf.empty()) ThrowErrno(ENOENT, ErrnoContext::File, what, from);
  const std::shared_ptr<Node> replaced = Look(target);
  const std::shared_ptr<Node> dir = target.dirFound ? FolderAt(target.dir) : nullptr;
  if (dir == nullptr || target.leaf.empty()) ThrowErrno(ENOENT, ErrnoContext::File, what, from);
  // Replacing a file by itself changes nothing and is not recorded in renames_.
  if (replaced == node) return;
  // A file may replace a file, and a folder may replace an empty folder; other pairings fail
  // before anything moves.
  if (replaced != nullptr) {
    if (replaced->folder && !node->folder) ThrowErrno(EISDIR, ErrnoContext::File, what, from);
    if (!replaced->folder && node->folder) ThrowErrno(ENOTDIR, ErrnoContext::File, what, from);
    if (replaced->folder && !replaced->entries.empty())
      ThrowErrno(ENOTEMPTY, ErrnoContext::File, what, from);
  }
  if (node->folder && Within(target.dir.lexically_normal(), source.Path().lexically_normal()))
    ThrowErrno(EINVAL, ErrnoContext::File, what, from);
  // Look set the target's leaf to the existing spelling, so replacing a.zip where A.ZIP lies keeps
  // the name A.ZIP. Opens of the replaced file keep its old node.
  Move(source, *dir, target.leaf, node);
  renames_.emplace_back(from, to);
}

void MemoryFileSystem::Move(const Place& source, Node& dir, const std::string& leaf,
                            const std::shared_ptr<Node>& node) {
  // The caller's pointer keeps the node alive between leaving one map and entering the other.
  FolderAt(source.dir)->entries.erase(source.leaf);
  dir.entries[leaf] = node;
  // A folder on the way to the data directory may have moved.
  if (node->folder) {
    // Must be cleared first, or FolderAt would answer with the cached folder instead of walking
    // the tree. It stays null if the data directory is no longer at its path.
    dataFolder_ = nullptr;
    dataFolder_ = FolderAt(dataDir_);
  }
}

void MemoryFileSystem::Delete(const std::string& name) {
  Place place = Split(name);
  const std::shared_ptr<Node> node = Look(place);
  if (node == nullptr) ThrowErrno(ENOENT, ErrnoContext::File, "delete", name);
  if (node->folder) ThrowErrno(EISDIR, ErrnoContext::File, "delete", name);
  // Takes the entry away without regard to opens or locks; an open on the file goes on reading and
  // writing its node.
  FolderAt(place.dir)->entries.erase(place.leaf);
}

void MemoryFileSystem::DeleteEach(const std::vector<std::string>& names) {
  std::optional<DosError> first;
  for (const std::string& name : names) {
    try {
      Delete(name);
    } catch (const DosError& e) {
      // A missing file counts as deleted. Other errors do not stop the loop: if the second of
      // three names is a folder, the first and third still go, then its error is thrown.
      if (e.number != dos::kFileNotFound && !first) first = e;
    }
  }
  if (first) throw *first;
}

std::vector<std::string> MemoryFileSystem::Find(const std::string& pattern) {
  // The pattern is matched in the data directory alone, not in its subfolders.
  const std::shared_ptr<Node> dir = FolderAt(dataDir_);
  if (dir == nullptr) ThrowErrno(ENOENT, ErrnoContext::File, "search", dataDir_.string());
  std::vector<std::string> names;
  for (const auto& [name, node] : dir->entries)
    if (!node->folder && MatchesDosPattern(name, pattern)) names.push_back(name);
  return names;  // the map keeps them in byte order
}

std::vector<FoundLink> MemoryFileSystem::FindLinks(const std::string&) {
  // The tree holds folders and files and has no node for a link.
  return {};
}

void MemoryFileSystem::Empty(const std::string& name) {
  WriteWhole(name, {});
}

void MemoryFileSystem::WriteWhole(const std::string& name, std::span<const std::uint8_t> bytes) {
  Place place = Split(name);
  std::shared_ptr<Node> file = LookOrCreate(place, name);
  if (file->folder) ThrowErrno(EISDIR, ErrnoContext::File, "write", name);
  // The old bytes are freed before the new ones go in, so they do not count against the room. The
  // node stays the same, so existing opens see the new contents.
  file->Resize(0);
  file->Changed();
  std::size_t done = 0;
  // A cut write is followed by one that fits nothing and throws: 30 bytes with 20 free leave 20 in
  // the file and raise error 61.
  while (done < bytes.size())
    done += WriteInto(*file, *disk_, static_cast<std::int64_t>(done), bytes.subspan(done), name);
}

std::vector<std::uint8_t> MemoryFileSystem::ReadWhole(const std::string& name) {
  Place place = Split(name);
  const std::shared_ptr<Node> file = Look(place);
  if (file == nullptr) ThrowErrno(ENOENT, ErrnoContext::File, "read", name);
  if (file->folder) ThrowErrno(EISDIR, ErrnoContext::FileIo, "read", name);
  return file->bytes;
}

void MemoryFileSystem::SyncAll() {
  ++disk_->flushes;
}

void MemoryFileSystem::MakeFolder(const std::string& name) {
  Place place = Split(name);
  if (!place.dirFound)
    throw DosError(dos::kPathNotFound, "make folder " + name + ": no such directory");
  const std::shared_ptr<Node> node = Look(place);
  // A folder already there is success; one level is made at most, as the parent must exist.
  if (node != nullptr && node->folder) return;
  if (node != nullptr) ThrowErrno(EEXIST, ErrnoContext::File, "make folder", name);
  const std::shared_ptr<Node> dir = FolderAt(place.dir);
  if (dir == nullptr) ThrowErrno(ENOENT, ErrnoContext::File, "make folder", name);
  dir->entries[place.leaf] = NewNode(true);
}

std::filesystem::path MemoryFileSystem::HostPath(const std::string& name) {
  Place place = Split(name);
  // Called for its effect on the leaf, which takes the spelling on the disk; a name not found
  // keeps the one given.
  Look(place);
  return place.Path();
}

void MemoryFileSystem::MakeHostFolder(const std::filesystem::path& path) {
  std::shared_ptr<Node> at = root_;
  for (const auto& component : path.lexically_normal().relative_path()) {
    if (component.empty() || component == ".") continue;
    // operator[] inserts a null pointer for a missing name, which the next line fills; levels
    // already there are kept.
    std::shared_ptr<Node>& entry = at->entries[component.string()];
    if (entry == nullptr) entry = NewNode(true);
    if (!entry->folder) throw std::logic_error(path.string() + ": a file lies on the way");
    at = entry;
  }
}

void MemoryFileSystem::PutHostFile(const std::filesystem::path& path,
                                   std::span<const std::uint8_t> bytes) {
  const std::filesystem::path normal = path.lexically_normal();
  std::shared_ptr<Node> dir = FolderAt(normal.parent_path());
  if (dir == nullptr) {
    MakeHostFolder(normal.parent_path());
    dir = FolderAt(normal.parent_path());
  }
  std::shared_ptr<Node>& entry = dir->entries[normal.filename().string()];
  if (entry == nullptr) entry = NewNode(false);
  if (entry->folder) throw std::logic_error(path.string() + " is a folder");
  entry->Resize(0);
  if (!bytes.empty()) WriteInto(*entry, *disk_, 0, bytes, path.string());
  // WriteInto throws when nothing fits but returns normally from a partial write, which is caught
  // here; the part that fitted stays in the file.
  if (entry->bytes.size() < bytes.size())
    throw DosError(dos::kDiskFull, "put " + path.string() + ": the disk is full");
}

std::optional<std::vector<std::uint8_t>> MemoryFileSystem::HostFile(
    const std::filesystem::path& path) const {
  const std::filesystem::path normal = path.lexically_normal();
  const std::shared_ptr<Node> dir = FolderAt(normal.parent_path());
  if (dir == nullptr) return std::nullopt;
  auto it = dir->entries.find(normal.filename().string());
  // A missing file and a folder both give nullopt, while an empty file gives an empty vector.
  if (it == dir->entries.end() || it->second->folder) return std::nullopt;
  return it->second->bytes;
}

void MemoryFileSystem::Walk(
    const std::vector<std::filesystem::path>& except,
    const std::function<void(const std::filesystem::path&, const Node&)>& visit) const {
  // Exceptions are compared as nodes and not as paths; a path that leads to no folder is ignored.
  std::vector<std::shared_ptr<Node>> skipped;
  for (const std::filesystem::path& folder : except)
    if (std::shared_ptr<Node> node = FolderAt(folder)) skipped.push_back(node);
  std::function<void(const Node&, const std::filesystem::path&)> walk =
      [&](const Node& folder, const std::filesystem::path& at) {
        for (const auto& [name, node] : folder.entries) {
          if (std::find(skipped.begin(), skipped.end(), node) != skipped.end()) continue;
          // A folder is visited before its contents, and entries of one folder come in byte order.
          // The root itself is not visited.
          visit(at / name, *node);
          if (node->folder) walk(*node, at / name);
        }
      };
  walk(*root_, "/");
}

std::map<std::filesystem::path, std::vector<std::uint8_t>> MemoryFileSystem::HostFiles(
    const std::vector<std::filesystem::path>& except) const {
  std::map<std::filesystem::path, std::vector<std::uint8_t>> files;
  Walk(except, [&](const std::filesystem::path& path, const Node& node) {
    // The bytes are copied, so the result is a snapshot that later writes do not alter.
    if (!node.folder) files.emplace(path, node.bytes);
  });
  return files;
}

std::vector<std::filesystem::path> MemoryFileSystem::HostFolders(
    const std::vector<std::filesystem::path>& except) const {
  std::vector<std::filesystem::path> folders;
  Walk(except, [&](const std::filesystem::path& path, const Node& node) {
    // Walk's order puts a parent before its subfolders, so the list can be recreated from front to
    // back.
    if (node.folder) folders.push_back(path);
  });
  return folders;
}

std::vector<std::string> MemoryFileSystem::FilesIn(const std::string& folder) {
  Place place = Split(folder);
  const std::shared_ptr<Node> dir = Look(place);
  std::vector<std::string> names;
  // A missing folder, or a file of that name, gives an empty list and no error.
  if (dir == nullptr || !dir->folder) return names;
  for (const auto& [name, node] : dir->entries)
    if (!node->folder) names.push_back(name);
  return names;
}

std::optional<std::uint64_t> MemoryFileSystem::ChangeStamp(const std::string& name) {
  Place place = Split(name);
  const std::shared_ptr<Node> node = Look(place);
  if (node == nullptr || node->folder) return std::nullopt;
  // The stamp belongs to the node, so a rename keeps it, while a write of at least one byte gives
  // a new one.
  return node->stamp;
}

void MemoryFileSystem::SetCapacity(std::uint64_t bytes) {
  disk_->capacity = bytes;
}

std::uint64_t MemoryFileSystem::Capacity() const {
  return disk_->capacity;
}

std::uint64_t MemoryFileSystem::Used() const {
  // Includes files deleted or replaced while still open.
  return disk_->used;
}

std::int64_t MemoryFileSystem::Flushes() const {
  return disk_->flushes;
}

bool MemoryFileSystem::DiskFilled() const {
  return disk_->filled;
}

}  // namespace fm
