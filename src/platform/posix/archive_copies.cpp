#include "platform/posix/archive_copies.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/dos_error.h"
#include "platform/kept_name.h"
#include "platform/posix/archive_io.h"

namespace fm::posix {

namespace {

using archive_io::Fd;

std::string Failure(const std::string& what, const std::filesystem::path& path, int err) {
  return what + " " + path.string() + ": " + std::strerror(err);
}

bool NoRoom(int err) {
  return err == ENOSPC || err == EDQUOT || err == EFBIG;
}

struct KeptArchive {
  std::string name;
  KeptName kept;
  std::uint64_t size = 0;
};

// The archives of `dir` with a kept name, oldest first: by day, then by
// the day's closing.
std::vector<KeptArchive> KeptArchives(int dirFd, const std::filesystem::path& dir) {
  std::vector<KeptArchive> kept;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    struct stat st {};
    const std::optional<KeptName> keptName = ParseKeptFileName(name, kKeptArchiveExtension);
    if (!keptName || ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
      continue;
    kept.push_back({name, *keptName, static_cast<std::uint64_t>(st.st_size)});
  }
  std::sort(kept.begin(), kept.end(),
            [](const KeptArchive& a, const KeptArchive& b) { return a.kept < b.kept; });
  return kept;
}

// The bytes free for us on the disk of `fd`; nullopt when it does not say.
std::optional<std::uint64_t> FreeBytes(int fd) {
  struct statvfs disk {};
  if (::fstatvfs(fd, &disk) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
}

// Copies the whole of `in` to the empty `out`; 0 when done, else the errno.
// The kernel copies where it can (copy_file_range): on a share the file
// server copies the archive itself and its bytes do not cross the network
// twice; where it cannot, through a buffer.
int CopyBytes(int in, int out) {
  for (off_t from = 0, to = 0;;) {
    const ssize_t copied = ::copy_file_range(in, &from, out, &to, 1 << 30, 0);
    if (copied > 0) continue;
    if (copied == 0) return 0;
    if (errno == EINTR) continue;
    // Not across these file systems, or not by this kernel: by hand, from
    // the start (nothing was copied, or the file is written again whole).
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    if (to == 0) break;
    if (::ftruncate(out, 0) != 0 || ::lseek(out, 0, SEEK_SET) != 0) return errno;
    break;
  }
  std::vector<char> buffer(1 << 20);
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(in, buffer.data(), buffer.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return put < 0 ? errno : ENOSPC;
      done += put;
    }
    at += got;
  }
}

// The copy's work in the open folder. Throws DosError where a step of a test
// fails, or a close fails.
class Keeper {
 public:
  Keeper(int dirFd, const std::filesystem::path& dir, const std::string& copyName,
         const ArchiveHooks& hooks)
      : dirFd_(dirFd),
        dir_(dir),
        copyName_(copyName),
        temporary_(copyName + ".$$$"),
        hooks_(hooks) {}

  KeptCopy Keep(const std::filesystem::path& archive, int keep, std::uint64_t reserve) {
    hooks_.Step(ArchiveStep::CopyBegin);
    Fd in(::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0) return Fail(Failure("open", archive, errno));
    ::unlinkat(dirFd_, temporary_.c_str(), 0);  // one left by a stop
    Fd out(::openat(dirFd_, temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    0666));
    if (out.get() < 0) return Fail(Failure("create", dir_ / temporary_, errno));
    // A clone takes no room of its own; a copy takes the archive's size.
    if (::ioctl(out.get(), FICLONE, in.get()) != 0) {
      older_ = KeptArchives(dirFd_, dir_);
      std::erase_if(older_, [&](const KeptArchive& k) {
        return strcasecmp(k.name.c_str(), copyName_.c_str()) == 0;
      });
      if (std::string problem = MakeRoom(static_cast<std::uint64_t>(st.st_size) + reserve);
          !problem.empty())
        return Fail(problem);
      for (;;) {
        const int err = CopyBytes(in.get(), out.get());
        if (err == 0) break;
        // The disk said less than it holds: one more old archive goes.
        if (!NoRoom(err) || older_.empty()) return Fail(Failure("write", dir_ / temporary_, err));
        if (::ftruncate(out.get(), 0) != 0 || ::lseek(out.get(), 0, SEEK_SET) != 0)
          return Fail(Failure("write", dir_ / temporary_, errno));
        DropOldest();
      }
    }
    if (::fsync(out.get()) != 0) return Fail(Failure("sync", dir_ / temporary_, errno));
    hooks_.Flushed("fsync " + (dir_ / temporary_).string(), out.get());
    out.Close((dir_ / temporary_).string());
    hooks_.Step(ArchiveStep::CopyRename);
    if (::renameat(dirFd_, temporary_.c_str(), dirFd_, copyName_.c_str()) != 0)
      return Fail(Failure("rename", dir_ / temporary_, errno));
    KeptCopy result{"", dropped_};
    std::vector<KeptArchive> kept = KeptArchives(dirFd_, dir_);
    for (std::size_t i = 0; i + static_cast<std::size_t>(keep) < kept.size(); ++i)
      if (::unlinkat(dirFd_, kept[i].name.c_str(), 0) != 0) {
        result.problem = Failure("delete", dir_ / kept[i].name, errno);
        break;
      }
    hooks_.Step(ArchiveStep::CopySyncFolder);
    // A folder some network file systems cannot sync stays as safe as they
    // make it.
    if (::fsync(dirFd_) == 0)
      hooks_.Flushed("fsync directory " + dir_.string(), dirFd_);
    else if (errno != EINVAL && errno != ENOTSUP && result.problem.empty())
      result.problem = Failure("sync", dir_, errno);
    return result;
  }

  // After a step of a test failed.
  KeptCopy Fail(const std::string& problem) {
    ::unlinkat(dirFd_, temporary_.c_str(), 0);
    return KeptCopy{problem, dropped_};
  }

 private:
  // Drops the oldest kept archives until `needed` bytes are free, when
  // dropping them all would free enough; "" when the room is there.
  std::string MakeRoom(std::uint64_t needed) {
    const std::optional<std::uint64_t> free = FreeBytes(dirFd_);
    if (!free || *free >= needed) return "";
    std::uint64_t freeable = *free;
    for (const KeptArchive& k : older_) freeable += k.size;
    if (freeable < needed)
      return "the disk holds " + std::to_string(*free) + " bytes free; the copy needs " +
             std::to_string(needed) + " with the room the closing needs";
    while (!older_.empty()) {
      if (const std::optional<std::uint64_t> now = FreeBytes(dirFd_); now && *now >= needed) break;
      DropOldest();
    }
    return "";
  }

  void DropOldest() {
    const KeptArchive oldest = older_.front();
    older_.erase(older_.begin());
    if (::unlinkat(dirFd_, oldest.name.c_str(), 0) == 0) dropped_.push_back(oldest.name);
  }

  int dirFd_;
  const std::filesystem::path& dir_;
  const std::string& copyName_;
  std::string temporary_;
  const ArchiveHooks& hooks_;
  std::vector<KeptArchive> older_;  // those that may be dropped for room, oldest first
  std::vector<std::string> dropped_;
};

}  // namespace

KeptCopy KeepArchiveCopy(const std::filesystem::path& archive, const std::filesystem::path& dir,
                         const std::string& copyName, int keep, std::uint64_t reserve,
                         const ArchiveHooks& hooks) {
  if (keep <= 0) return {};
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
    return {Failure("create", dir, errno), {}};
  Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return {Failure("open", dir, errno), {}};
  Keeper keeper(folder.get(), dir, copyName, hooks);
  try {
    return keeper.Keep(archive, keep, reserve);
  } catch (const DosError& e) {
    return keeper.Fail(e.what());
  }
}

}  // namespace fm::posix
