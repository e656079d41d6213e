#include "platform/posix/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <ctime>

#include "platform/dos_path.h"
#include "platform/dos_pattern.h"
#include "platform/posix/errno_map.h"

namespace fm::posix {

namespace {

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Upper(const std::string& name) {
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

bool SameStamp(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A directory whose last change lies less than this before the local clock
// (or after it) may change again without its times showing it: file systems
// that keep times in whole seconds or in two-second steps, and servers
// whose clocks run a little apart from this PC's.
constexpr std::int64_t kTrustAfter = 2'000'000'000;

std::string At(const std::filesystem::path& dir, int dirFd, const std::string& leaf) {
  if (dirFd != AT_FDCWD) return leaf.empty() ? "." : leaf;
  return (leaf.empty() ? dir : dir / leaf).string();
}

}  // namespace

bool OnNetworkShare(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case CODA_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case V9FS_MAGIC:
    case NCP_SUPER_MAGIC:
    case OCFS2_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:  // sshfs, GlusterFS, SMB and NFS clients in user space
    case 0x01161970:        // GFS2
    case 0x20030528:        // OrangeFS
    case 0x0BD00BD0:        // Lustre
    case 0x47504653:        // IBM Spectrum Scale (GPFS)
      return true;
    default:
      return false;
  }
}

std::string Place::At() const {
  return posix::At(dir, dirFd, leaf);
}

void DosNames::Listing::Add(const std::string& name, unsigned char type) {
  if (entries.insert_or_assign(name, type).second) byUpper.emplace(Upper(name), name);
}

void DosNames::Listing::Remove(const std::string& name) {
  if (entries.erase(name) == 0) return;
  auto [from, to] = byUpper.equal_range(Upper(name));
  for (auto it = from; it != to; ++it)
    if (it->second == name) {
      byUpper.erase(it);
      break;
    }
}

const std::string* DosNames::Listing::Spelling(const std::string& upper) const {
  auto it = byUpper.find(upper);
  return it == byUpper.end() ? nullptr : &it->second;
}

DosNames::DosNames(std::filesystem::path dataDir, std::filesystem::path driveRoot, bool notices)
    : dataDir_(std::move(dataDir)), driveRoot_(std::move(driveRoot)), useNotices_(notices) {
  // Without it (a directory that is not there yet) names go by their paths.
  dataDirFd_ = ::open(dataDir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

DosNames::~DosNames() {
  if (dataDirFd_ >= 0) ::close(dataDirFd_);
  if (notices_ >= 0) ::close(notices_);
}

int DosNames::DataDirFd() const {
  return dataDirFd_ >= 0 ? dataDirFd_ : AT_FDCWD;
}

Place DosNames::Split(const std::string& name) {
  Place place;
  const DosPath path = SplitDosPath(name);
  place.dir = path.fromDriveRoot ? driveRoot_ : dataDir_;
  place.dirFd = path.fromDriveRoot ? AT_FDCWD : DataDirFd();
  const std::vector<std::string>& components = path.parts;
  for (std::size_t k = 0; k + 1 < components.size(); ++k) {
    std::string component = components[k];
    if (place.dirFound && component != "." && component != ".." &&
        !LookUpIn(place.dir, place.dirFd, component))
      place.dirFound = false;
    place.dir /= component;
    place.dirFd = AT_FDCWD;
  }
  if (!components.empty()) place.leaf = components.back();
  return place;
}

bool DosNames::LookUpIn(const std::filesystem::path& dir, int dirFd, std::string& component) {
  struct stat st {};
  if (::fstatat(dirFd, At(dir, dirFd, component).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    return true;
  if (errno != ENOENT) return false;
  Place place{dir, dirFd, component, true};
  if (!LookUp(place)) return false;
  component = place.leaf;
  return true;
}

DosNames::Known DosNames::WhatWeKnow(Place& place) {
  auto it = listings_.find(place.dir.string());
  if (it == listings_.end() || !it->second.listed) return Known::Nothing;
  const std::string upper = Upper(place.leaf);
  if (!it->second.ours.contains(upper)) return Known::Nothing;
  Listing* listing = &it->second;
  const std::string* spelling = listing->Spelling(upper);
  // A spelling that is out of date shows when it is used; an absence that
  // is would not, so a watched listing first takes what happened since.
  if (spelling == nullptr && listing->watch >= 0) {
    if ((listing = Current(place.dir, place.dirFd)) == nullptr) return Known::Nothing;
    spelling = listing->Spelling(upper);
  }
  if (spelling == nullptr) return Known::Absent;
  place.leaf = *spelling;
  return Known::Present;
}

bool DosNames::LookUp(Place& place) {
  if (!place.dirFound) return false;
  // A directory that finds any letter case itself has just said no.
  if (auto it = listings_.find(place.dir.string()); it != listings_.end() && it->second.caseBlind)
    return false;
  Listing* listing = Current(place.dir, place.dirFd);
  if (listing == nullptr) return false;
  const std::string* spelling = listing->Spelling(Upper(place.leaf));
  if (spelling == nullptr) return false;
  place.leaf = *spelling;
  return true;
}

std::optional<bool> DosNames::ExistsByListing(Place& place) {
  if (!place.dirFound || !useNotices_) return std::nullopt;
  auto it = listings_.find(place.dir.string());
  // Watched once listed: the first look goes to the host as any other.
  if (it == listings_.end() || it->second.watch < 0) return std::nullopt;
  Listing* listing = Current(place.dir, place.dirFd);
  if (listing == nullptr || listing->watch < 0) return std::nullopt;
  const std::string* spelling = listing->Spelling(Upper(place.leaf));
  if (spelling == nullptr) return false;
  place.leaf = *spelling;
  return true;
}

DosNames::Listing* DosNames::Current(const std::filesystem::path& dir, int dirFd) {
  Listing& listing = listings_[dir.string()];
  if (listing.listed && listing.checked == operation_) return &listing;
  if (listing.watch >= 0) {
    if (noticesTaken_ != operation_) TakeNotices();
    noticesTaken_ = operation_;
  } else {
    struct stat now {};
    const int rc = dirFd != AT_FDCWD ? ::fstat(dirFd, &now) : ::stat(dir.c_str(), &now);
    if (rc != 0 || !S_ISDIR(now.st_mode)) {
      listings_.erase(dir.string());
      return nullptr;
    }
    if (!(listing.trusted && listing.ours.empty() && SameStamp(listing.stamp, now))) {
      listing.listed = false;
      listing.stamp = now;
    }
  }
  if (!listing.listed && !List(dir, dirFd, listing)) {
    if (listing.watch >= 0) {
      ::inotify_rm_watch(notices_, listing.watch);
      watched_.erase(listing.watch);
    }
    listings_.erase(dir.string());
    return nullptr;
  }
  listing.checked = operation_;
  return &listing;
}

void DosNames::Watch(const std::filesystem::path& dir, int dirFd, Listing& listing) {
  listing.watchTried = true;
  if (!useNotices_) return;
  const int fd =
      dirFd != AT_FDCWD ? dirFd : ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool local = fd >= 0 && !OnNetworkShare(fd);
  if (fd >= 0 && fd != dirFd) ::close(fd);
  if (!local) return;
  if (notices_ < 0) notices_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (notices_ < 0) return;
  listing.watch = ::inotify_add_watch(notices_, dir.c_str(),
                                      IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                          IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  if (listing.watch >= 0) watched_[listing.watch] = dir.string();
}

bool DosNames::List(const std::filesystem::path& dir, int dirFd, Listing& listing) {
  // Watched before it is read, so that no change falls between the two.
  if (!listing.watchTried) Watch(dir, dirFd, listing);
  const int fd = dirFd != AT_FDCWD ? ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                   : ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  listing.entries.clear();
  listing.byUpper.clear();
  listing.ours.clear();
  buffer_.resize(64 * 1024);
  for (;;) {
    const ssize_t got = ::getdents64(fd, buffer_.data(), buffer_.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ::close(fd);
      if (got < 0) return false;
      break;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buffer_.data() + at);
      const std::string name = e->d_name;
      if (name != "." && name != "..") listing.Add(name, e->d_type);
      at += e->d_reclen;
    }
  }
  listing.listed = true;
  if (listing.watch < 0) {
    struct timespec clock {};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    const std::int64_t changed =
        std::max(Nanoseconds(listing.stamp.st_mtim), Nanoseconds(listing.stamp.st_ctim));
    listing.trusted = Nanoseconds(clock) - changed >= kTrustAfter;
  }
  if (!listing.caseKnown) {
    // Does the directory find a name in another letter case? Asked once,
    // of the first name with a letter in it.
    for (const auto& [name, type] : listing.entries) {
      std::string other = name;
      for (char& c : other) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : Lower(c);
      if (other == name) continue;
      struct stat a {};
      struct stat b {};
      listing.caseBlind =
          ::fstatat(dirFd, At(dir, dirFd, name).c_str(), &a, AT_SYMLINK_NOFOLLOW) == 0 &&
          ::fstatat(dirFd, At(dir, dirFd, other).c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0 &&
          a.st_ino == b.st_ino && a.st_dev == b.st_dev;
      listing.caseKnown = true;
      break;
    }
  }
  return true;
}

void DosNames::TakeNotices() {
  buffer_.resize(64 * 1024);
  for (;;) {
    const ssize_t got = ::read(notices_, buffer_.data(), buffer_.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;  // EAGAIN: nothing more has happened
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const struct inotify_event*>(buffer_.data() + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        // Notices were lost: every watched directory is listed again.
        for (auto& [path, listing] : listings_)
          if (listing.watch >= 0) listing.listed = false;
        continue;
      }
      auto it = watched_.find(e->wd);
      if (it == watched_.end()) continue;
      auto found = listings_.find(it->second);
      if (found == listings_.end()) continue;
      Listing& listing = found->second;
      if (e->mask & (IN_IGNORED | IN_MOVE_SELF)) {
        // The directory went away, or was moved elsewhere (another may
        // stand under its name by now): the one under its name is looked
        // at by its path until it is listed again, and watched then. A
        // moved one's watch would go on reporting the old directory.
        if (e->mask & IN_MOVE_SELF) ::inotify_rm_watch(notices_, e->wd);
        watched_.erase(it);
        listing.watch = -1;
        listing.watchTried = false;
        listing.listed = false;
        continue;
      }
      if (e->mask & IN_DELETE_SELF) listing.listed = false;
      if (e->len == 0) continue;
      const std::string name = e->name;
      // A notice tells a directory from the rest, not a file from a link: a
      // name already listed (this program's own creation or rename, whose
      // notice comes after the listing took it) keeps the type it has.
      if (e->mask & (IN_CREATE | IN_MOVED_TO)) {
        if (e->mask & IN_ISDIR)
          listing.Add(name, DT_DIR);
        else if (!listing.entries.contains(name))
          listing.Add(name, DT_UNKNOWN);
      }
      if (e->mask & (IN_DELETE | IN_MOVED_FROM)) listing.Remove(name);
    }
    // The kernel hands over every notice queued that fits: a read that left
    // room for another took them all.
    if (static_cast<std::size_t>(got) + sizeof(struct inotify_event) + NAME_MAX + 1 <=
        buffer_.size())
      return;
  }
}

void DosNames::Created(const Place& place, unsigned char type) {
  auto it = listings_.find(place.dir.string());
  if (it == listings_.end() || !it->second.listed) return;
  it->second.Add(place.leaf, type);
  it->second.ours.insert(Upper(place.leaf));
}

void DosNames::Removed(const Place& place) {
  auto it = listings_.find(place.dir.string());
  if (it == listings_.end() || !it->second.listed) return;
  it->second.Remove(place.leaf);
  it->second.ours.insert(Upper(place.leaf));
}

std::vector<std::string> DosNames::Find(const std::string& pattern) {
  // A listing our own changes touched is listed again where the directory's
  // times are all there is, so that every entry stands as the directory holds
  // it.
  Listing* listing = Current(dataDir_, DataDirFd());
  if (listing == nullptr) ThrowErrno(errno, ErrnoContext::File, "search", dataDir_.string());
  std::vector<std::string> names;
  for (const auto& [name, type] : listing->entries) {
    if (!MatchesDosPattern(name, pattern)) continue;
    // The entry's type when the directory tells it; a link or an unknown
    // type is looked at.
    if (type != DT_REG) {
      if (type != DT_UNKNOWN && type != DT_LNK) continue;
      struct stat st {};
      if (::fstatat(DataDirFd(), At(dataDir_, DataDirFd(), name).c_str(), &st, 0) != 0 ||
          !S_ISREG(st.st_mode))
        continue;
    }
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<FoundLink> DosNames::FindLinks(const std::string& pattern) {
  Listing* listing = Current(dataDir_, DataDirFd());
  if (listing == nullptr) ThrowErrno(errno, ErrnoContext::File, "search", dataDir_.string());
  std::vector<FoundLink> links;
  for (const auto& [name, type] : listing->entries) {
    if ((type != DT_LNK && type != DT_UNKNOWN) || !MatchesDosPattern(name, pattern)) continue;
    const std::string at = At(dataDir_, DataDirFd(), name);
    struct stat st {};
    if (::fstatat(DataDirFd(), at.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
      continue;
    links.push_back({name, ::fstatat(DataDirFd(), at.c_str(), &st, 0) != 0 && errno == ENOENT});
  }
  std::sort(links.begin(), links.end(),
            [](const FoundLink& a, const FoundLink& b) { return a.name < b.name; });
  return links;
}

}  // namespace fm::posix
