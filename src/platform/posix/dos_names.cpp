#include "platform/posix/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <ctime>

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

bool MatchesDosPattern(const std::string& name, const std::string& pattern) {
  // Iterative wildcard match with one back-track point.
  std::size_t n = 0, p = 0, starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string Place::At() const {
  return posix::At(dir, dirFd, leaf);
}

DosNames::DosNames(std::filesystem::path dataDir, std::filesystem::path driveRoot)
    : dataDir_(std::move(dataDir)), driveRoot_(std::move(driveRoot)) {
  // Without it (a directory that is not there yet) names go by their paths.
  dataDirFd_ = ::open(dataDir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

DosNames::~DosNames() {
  if (dataDirFd_ >= 0) ::close(dataDirFd_);
}

int DosNames::DataDirFd() const {
  return dataDirFd_ >= 0 ? dataDirFd_ : AT_FDCWD;
}

Place DosNames::Split(const std::string& name) {
  Place place;
  place.dir = dataDir_;
  place.dirFd = DataDirFd();
  std::size_t i = 0;
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) {
    place.dir = driveRoot_;
    place.dirFd = AT_FDCWD;
    i = 1;
  }
  std::vector<std::string> components;
  while (i <= name.size()) {
    std::size_t end = name.find_first_of("\\/", i);
    if (end == std::string::npos) end = name.size();
    if (end > i) components.push_back(name.substr(i, end - i));
    i = end + 1;
  }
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
  Listing* listing = Current(dir, dirFd);
  if (listing == nullptr) return false;
  auto it = listing->names.find(Upper(component));
  if (it == listing->names.end()) return false;
  component = it->second.name;
  return true;
}

DosNames::Known DosNames::WhatWeKnow(Place& place) {
  auto it = listings_.find(place.dir.string());
  if (it == listings_.end()) return Known::Nothing;
  const std::string upper = Upper(place.leaf);
  if (!it->second.ours.contains(upper)) return Known::Nothing;
  auto entry = it->second.names.find(upper);
  if (entry == it->second.names.end()) return Known::Absent;
  place.leaf = entry->second.name;
  return Known::Present;
}

bool DosNames::LookUp(Place& place) {
  if (!place.dirFound) return false;
  Listing* listing = Current(place.dir, place.dirFd);
  if (listing == nullptr) return false;
  auto it = listing->names.find(Upper(place.leaf));
  if (it == listing->names.end()) return false;
  place.leaf = it->second.name;
  return true;
}

DosNames::Listing* DosNames::Current(const std::filesystem::path& dir, int dirFd) {
  if (auto it = listings_.find(dir.string());
      it != listings_.end() && it->second.checked == operation_)
    return &it->second;
  struct stat now {};
  const int rc = dirFd != AT_FDCWD ? ::fstat(dirFd, &now) : ::stat(dir.c_str(), &now);
  if (rc != 0 || !S_ISDIR(now.st_mode)) {
    listings_.erase(dir.string());
    return nullptr;
  }
  Listing& listing = listings_[dir.string()];
  if (!(listing.trusted && listing.ours.empty() && SameStamp(listing.stamp, now)) &&
      !List(dir, dirFd, now, listing)) {
    listings_.erase(dir.string());
    return nullptr;
  }
  listing.checked = operation_;
  return &listing;
}

bool DosNames::List(const std::filesystem::path& dir, int dirFd, const struct stat& stamp,
                    Listing& listing) {
  const int fd = dirFd != AT_FDCWD ? ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                   : ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  listing.names.clear();
  listing.all.clear();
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
      listing.all.push_back(Entry{e->d_name, e->d_type});
      listing.names.emplace(Upper(e->d_name), listing.all.back());
      at += e->d_reclen;
    }
  }
  listing.stamp = stamp;
  struct timespec clock {};
  ::clock_gettime(CLOCK_REALTIME, &clock);
  const std::int64_t changed = std::max(Nanoseconds(stamp.st_mtim), Nanoseconds(stamp.st_ctim));
  listing.trusted = Nanoseconds(clock) - changed >= kTrustAfter;
  return true;
}

void DosNames::Created(const Place& place) {
  auto it = listings_.find(place.dir.string());
  if (it == listings_.end()) return;
  const std::string upper = Upper(place.leaf);
  it->second.names[upper] = Entry{place.leaf, DT_REG};
  it->second.ours.insert(upper);
}

void DosNames::Removed(const Place& place) {
  auto it = listings_.find(place.dir.string());
  if (it == listings_.end()) return;
  const std::string upper = Upper(place.leaf);
  it->second.names.erase(upper);
  it->second.ours.insert(upper);
}

std::vector<std::string> DosNames::Find(const std::string& pattern) {
  // A listing our own changes touched is listed again (Current), so that
  // every entry stands as the directory holds it.
  Listing* listing = Current(dataDir_, DataDirFd());
  if (listing == nullptr) ThrowErrno(errno, ErrnoContext::File, "search", dataDir_.string());
  std::vector<std::string> names;
  for (const Entry& entry : listing->all) {
    if (entry.name == "." || entry.name == ".." || !MatchesDosPattern(entry.name, pattern))
      continue;
    // The entry's type when the directory tells it; a link or an unknown
    // type is looked at.
    if (entry.type != DT_REG) {
      if (entry.type != DT_UNKNOWN && entry.type != DT_LNK) continue;
      struct stat st {};
      if (::fstatat(DataDirFd(), At(dataDir_, DataDirFd(), entry.name).c_str(), &st, 0) != 0 ||
          !S_ISREG(st.st_mode))
        continue;
    }
    names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace fm::posix
