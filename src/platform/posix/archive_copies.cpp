#include "platform/posix/archive_copies.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace fm::posix {

namespace {

std::string Failure(const std::string& what, const std::filesystem::path& path, int err) {
  return what + " " + path.string() + ": " + std::strerror(err);
}

bool IsDateKeyArchive(const std::string& name) {
  if (name.size() != 11) return false;
  for (std::size_t i = 0; i < 7; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return strncasecmp(name.c_str() + 7, ".ZIP", 4) == 0;
}

// Copies `from` to the new file `to`, synced. "" when done.
std::string CopyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return Failure("open", from, errno);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return Failure("create", to, err);
  }
  std::string failure;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failure = Failure("read", from, errno);
      break;
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        failure = Failure("write", to, put < 0 ? errno : ENOSPC);
        break;
      }
      done += put;
    }
    if (!failure.empty()) break;
  }
  if (failure.empty() && ::fsync(out) != 0) failure = Failure("sync", to, errno);
  if (::close(out) != 0 && failure.empty()) failure = Failure("close", to, errno);
  ::close(in);
  return failure;
}

}  // namespace

std::string KeepArchiveCopy(const std::filesystem::path& archive, const std::filesystem::path& dir,
                            const std::string& copyName, int keep) {
  if (keep <= 0) return "";
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return Failure("create", dir, errno);
  const std::filesystem::path copy = dir / copyName;
  const std::filesystem::path temporary = dir / (copyName + ".$$$");
  ::unlink(temporary.c_str());
  if (::link(archive.c_str(), temporary.c_str()) != 0) {
    if (std::string failure = CopyFile(archive, temporary); !failure.empty()) {
      ::unlink(temporary.c_str());
      return failure;
    }
  }
  if (::rename(temporary.c_str(), copy.c_str()) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    return Failure("rename", temporary, err);
  }
  std::vector<std::string> kept;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (IsDateKeyArchive(name)) kept.push_back(name);
  }
  std::sort(kept.begin(), kept.end());
  for (std::size_t i = 0; i + static_cast<std::size_t>(keep) < kept.size(); ++i)
    if (::unlink((dir / kept[i]).c_str()) != 0) return Failure("delete", dir / kept[i], errno);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    // A directory some network file systems cannot sync stays as safe as
    // they make it.
    ::fsync(fd);
    ::close(fd);
  }
  return "";
}

}  // namespace fm::posix
