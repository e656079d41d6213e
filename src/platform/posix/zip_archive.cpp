#include "platform/posix/zip_archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "platform/dos_error.h"
#include "platform/posix/errno_map.h"

namespace fm::posix {
namespace {

// The closing can only tell the user that the disk is full, that the device
// failed, or that the archive could not be made; everything else the errno
// table knows collapses into the last.
int ArchiveNumberFor(int err) {
  const int number = DosNumberFor(err, ErrnoContext::File);
  if (number == dos::kDiskFull || number == dos::kDeviceIo) return number;
  return dos::kPathFileAccess;
}

[[noreturn]] void ThrowSystem(int err, const std::string& operation, const std::string& name) {
  throw DosError(ArchiveNumberFor(err), operation + " " + name + ": " + std::strerror(err));
}

[[noreturn]] void ThrowZip(zip_error_t* error, const std::string& operation,
                           const std::string& name) {
  const int err = zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
  const int number = err != 0 ? ArchiveNumberFor(err) : dos::kPathFileAccess;
  throw DosError(number, operation + " " + name + ": " + zip_error_strerror(error));
}

[[noreturn]] void ThrowCheck(const std::string& name, const std::string& why) {
  throw DosError(dos::kPathFileAccess, "check archive " + name + ": " + why);
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

struct ZipDiscarder {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscarder>;

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The extension is what follows the last dot, also for a name such as ".Abc"
// that std::filesystem would call extension-less.
bool ExtensionBeginsWithA(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 >= name.size()) return false;
  return name[dot + 1] == 'A' || name[dot + 1] == 'a';
}

// The temporary archive gets a DOS temporary extension, which never begins
// with "A", so that no listing of the data files ever takes it for one.
std::string TemporaryNameFor(const std::string& archiveName) {
  const auto dot = archiveName.rfind('.');
  return archiveName.substr(0, dot) + ".$$$";
}

struct SourceFile {
  std::string name;
  Fd fd;
  std::uint64_t size;
  std::time_t mtime;
};

// Lists and opens the members. Each is opened here, without following a
// symbolic link, and handed to libzip as an open file: libzip reads its
// sources only at zip_close, and a name looked up again then could lead
// elsewhere.
std::vector<SourceFile> OpenMembers(const std::filesystem::path& dataDir,
                                    const std::string& archiveName,
                                    const std::string& temporaryName) {
  const std::string dirName = dataDir.string();
  std::unique_ptr<DIR, DirCloser> dir(::opendir(dirName.c_str()));
  if (!dir) ThrowSystem(errno, "open directory", dirName);

  // libzip writes "<name>.XXXXXX" next to the file it creates; one left by a
  // crash may have a random extension beginning with "A".
  const std::string libzipTemporaryPrefix = temporaryName + ".";
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) ThrowSystem(errno, "read directory", dirName);
      break;
    }
    std::string name = entry->d_name;
    if (!ExtensionBeginsWithA(name)) continue;
    if (EqualIgnoringCase(name, archiveName) || EqualIgnoringCase(name, temporaryName)) continue;
    if (name.size() > libzipTemporaryPrefix.size() &&
        EqualIgnoringCase(name.substr(0, libzipTemporaryPrefix.size()), libzipTemporaryPrefix)) {
      continue;
    }
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());

  std::vector<SourceFile> members;
  for (auto& name : names) {
    // O_NONBLOCK so that a FIFO with a data file's name cannot hang the
    // closing; it is dropped again for the regular files that are kept.
    const int raw = ::openat(::dirfd(dir.get()), name.c_str(),
                             O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (raw < 0) {
      if (errno == ELOOP) continue;  // a symbolic link
      ThrowSystem(errno, "open", name);
    }
    Fd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) ThrowSystem(errno, "stat", name);
    if (!S_ISREG(st.st_mode)) continue;
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
      ThrowSystem(errno, "set flags of", name);
    }
    members.push_back(SourceFile{std::move(name), std::move(fd),
                                 static_cast<std::uint64_t>(st.st_size), st.st_mtime});
  }
  return members;
}

// DOS date and time in local time, as DOS tools show them: 2-second steps,
// nothing before 1980-01-01 00:00:00 and nothing after 2107-12-31 23:59:58.
std::pair<std::uint16_t, std::uint16_t> DosDateTime(std::time_t when) {
  std::tm tm{};
  if (::localtime_r(&when, &tm) == nullptr || tm.tm_year < 80) {
    return {0, (1 << 5) | 1};
  }
  if (tm.tm_year > 207) {
    return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
  }
  const int seconds = std::min(tm.tm_sec, 59);  // a leap second
  const auto time =
      static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (seconds / 2));
  const auto date =
      static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  return {time, date};
}

void WriteAll(int fd, const void* data, std::size_t size, const std::string& name) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowSystem(errno, "write", name);
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

// libzip 1.7.3 writes no file at all for an archive without members, so the
// empty archive is written here: an end-of-central-directory record alone.
// libzip reads it back; unzip -t and zipinfo accept it but warn that it is
// empty and exit with status 1, so a script must not take that for damage.
void WriteEmptyArchive(const std::string& path) {
  const std::array<unsigned char, 22> endOfCentralDirectory{'P', 'K', 5, 6};
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) ThrowSystem(errno, "create", path);
  WriteAll(fd.get(), endOfCentralDirectory.data(), endOfCentralDirectory.size(), path);
  if (::close(fd.release()) != 0) ThrowSystem(errno, "close", path);
}

// Returns whether some name went in with the UTF-8 flag.
bool WriteMembers(const std::string& path, std::vector<SourceFile>& members) {
  bool flagged = false;
  int openError = 0;
  ZipPtr archive(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &openError));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, openError);
    ThrowZip(&error, "create", path);
  }
  for (auto& member : members) {
    FILE* file = ::fdopen(member.fd.get(), "rb");
    if (file == nullptr) ThrowSystem(errno, "open", member.name);
    member.fd.release();
    // From here on the source owns `file`. Should libzip fail to allocate the
    // source, one FILE is leaked rather than risking closing it twice.
    zip_source_t* source = zip_source_filep(archive.get(), file, 0, -1);
    if (source == nullptr) ThrowZip(zip_get_error(archive.get()), "add", member.name);
    // Names are stored as their bytes, without the UTF-8 flag, which DOS
    // tools do not understand. libzip 1.7.3 refuses ZIP_FL_ENC_CP437 for a
    // name that is valid UTF-8 (a copy made from Windows through Samba, say)
    // and flags it when told UTF-8; that flag is cleared after writing.
    zip_int64_t index = zip_file_add(archive.get(), member.name.c_str(), source, ZIP_FL_ENC_CP437);
    if (index < 0 && zip_error_code_zip(zip_get_error(archive.get())) == ZIP_ER_INVAL) {
      zip_error_clear(archive.get());
      index = zip_file_add(archive.get(), member.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      if (index >= 0) flagged = true;
    }
    if (index < 0) {
      zip_source_free(source);
      ThrowZip(zip_get_error(archive.get()), "add", member.name);
    }
    const auto [time, date] = DosDateTime(member.mtime);
    const auto i = static_cast<zip_uint64_t>(index);
    // The fastest deflate: the archive of a large shop is tens of megabytes,
    // written and read back at the start of every closing, and the default
    // level took five times as long for a few per cent. Data that does not
    // compress goes into stored blocks of deflate, a few bytes larger.
    if (zip_set_file_compression(archive.get(), i, ZIP_CM_DEFLATE, 1) != 0 ||
        zip_file_set_external_attributes(archive.get(), i, 0, ZIP_OPSYS_DOS, 0x20) != 0 ||
        zip_file_set_dostime(archive.get(), i, time, date, 0) != 0) {
      ThrowZip(zip_get_error(archive.get()), "add", member.name);
    }
  }
  if (zip_close(archive.get()) != 0) ThrowZip(zip_get_error(archive.get()), "write", path);
  archive.release();  // zip_close has freed it
  return flagged;
}

// Clears the UTF-8 name flag (bit 11 of the general purpose flags) in every
// local and central header of an archive just written by libzip, which puts
// no comment after the end record. The flags are covered by no checksum. An
// archive beyond the classic 4 GiB and 65535-member limits keeps its flags.
void ClearUtf8NameFlags(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) ThrowSystem(errno, "open", path);
  auto readAt = [&](std::string& bytes, std::size_t size, off_t at) {
    bytes.resize(size);
    const ssize_t n = ::pread(fd.get(), bytes.data(), size, at);
    if (n < 0) ThrowSystem(errno, "read", path);
    if (static_cast<std::size_t>(n) != size) ThrowCheck(path, "ends early");
  };
  auto writeAt = [&](const std::string& bytes, off_t at) {
    const ssize_t n = ::pwrite(fd.get(), bytes.data(), bytes.size(), at);
    if (n < 0) ThrowSystem(errno, "write", path);
    if (static_cast<std::size_t>(n) != bytes.size()) ThrowSystem(EIO, "write", path);
  };
  auto u16 = [](const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
  };
  auto u32 = [&](const std::string& b, std::size_t at) {
    return u16(b, at) | u16(b, at + 2) << 16;
  };
  constexpr std::uint32_t kUtf8Flag = 0x800;

  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) ThrowSystem(errno, "stat", path);
  if (st.st_size < 22) ThrowCheck(path, "has no end record");
  std::string end;
  readAt(end, 22, st.st_size - 22);
  if (u32(end, 0) != 0x06054b50 || u16(end, 20) != 0) ThrowCheck(path, "has no end record");
  const std::uint32_t count = u16(end, 10);
  const std::uint32_t centralSize = u32(end, 12);
  const std::uint32_t centralOffset = u32(end, 16);
  if (count == 0xFFFF || centralSize == 0xFFFFFFFF || centralOffset == 0xFFFFFFFF) return;

  std::string central;
  readAt(central, centralSize, centralOffset);
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at + 46 > central.size() || u32(central, at) != 0x02014b50) {
      ThrowCheck(path, "has a damaged central directory");
    }
    const std::uint32_t flags = u16(central, at + 8) & ~kUtf8Flag;
    central[at + 8] = static_cast<char>(flags & 0xFF);
    central[at + 9] = static_cast<char>(flags >> 8);
    std::string local;
    readAt(local, 30, u32(central, at + 42));
    if (u32(local, 0) != 0x04034b50) ThrowCheck(path, "has a damaged local header");
    const std::uint32_t localFlags = u16(local, 6) & ~kUtf8Flag;
    writeAt(std::string{static_cast<char>(localFlags & 0xFF), static_cast<char>(localFlags >> 8)},
            u32(central, at + 42) + 6);
    at += 46 + u16(central, at + 28) + u16(central, at + 30) + u16(central, at + 32);
  }
  writeAt(central, centralOffset);
  if (::close(fd.release()) != 0) ThrowSystem(errno, "close", path);
}

void SyncPath(const std::string& path, int flags, bool isDirectory) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags));
  if (fd.get() < 0) ThrowSystem(errno, "open", path);
  if (::fsync(fd.get()) != 0) {
    // Some network file systems cannot sync a directory; the rename is then
    // as safe as that file system makes it.
    if (isDirectory && (errno == EINVAL || errno == ENOTSUP)) return;
    ThrowSystem(errno, "sync", path);
  }
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void ReplaceArchive(const std::string& temporaryPath, const std::string& archivePath) {
  if (::rename(temporaryPath.c_str(), archivePath.c_str()) != 0) {
    const int err = errno;
    // On NFS a rename can report failure although it happened.
    if (Exists(temporaryPath) || !Exists(archivePath)) ThrowSystem(err, "rename", temporaryPath);
  }
}

// Removes the temporary archive unless the new archive was put in place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!kept_) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  void Keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

}  // namespace

void VerifyArchive(const std::filesystem::path& archivePath,
                   const std::vector<ExpectedMember>& expected) {
  const std::string path = archivePath.string();
  int openError = 0;
  ZipPtr archive(zip_open(path.c_str(), ZIP_CHECKCONS | ZIP_RDONLY, &openError));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, openError);
    ThrowZip(&error, "check archive", path);
  }
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count != static_cast<zip_int64_t>(expected.size())) {
    ThrowCheck(path, "holds " + std::to_string(count) + " members, expected " +
                         std::to_string(expected.size()));
  }
  std::vector<unsigned char> buffer(64 * 1024);
  for (zip_uint64_t i = 0; i < expected.size(); ++i) {
    const ExpectedMember& want = expected[i];
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), i, ZIP_FL_ENC_RAW, &st) != 0) {
      ThrowZip(zip_get_error(archive.get()), "check archive", path);
    }
    const unsigned needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_CRC;
    if ((st.valid & needed) != needed) ThrowCheck(path, "member " + want.name + " lacks details");
    if (want.name != st.name) ThrowCheck(path, "member " + std::to_string(i) + " is " + st.name);
    if (st.size != want.size) ThrowCheck(path, "member " + want.name + " has the wrong size");

    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(archive.get(), i, 0),
                                                            &zip_fclose);
    if (!file) ThrowZip(zip_get_error(archive.get()), "check archive", path + " " + want.name);
    uLong crc = crc32(0L, Z_NULL, 0);
    std::uint64_t total = 0;
    for (;;) {
      const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
      if (n < 0) ThrowZip(zip_file_get_error(file.get()), "check archive", path + " " + want.name);
      if (n == 0) break;
      crc = crc32(crc, buffer.data(), static_cast<uInt>(n));
      total += static_cast<std::uint64_t>(n);
    }
    if (total != want.size) ThrowCheck(path, "member " + want.name + " reads short");
    if (crc != st.crc) ThrowCheck(path, "member " + want.name + " fails its CRC");
  }
}

ArchiveResult WriteSafetyArchive(const std::filesystem::path& dataDir,
                                 const std::string& archiveName) {
  const std::string temporaryName = TemporaryNameFor(archiveName);
  const std::string temporaryPath = (dataDir / temporaryName).string();
  const std::string archivePath = (dataDir / archiveName).string();

  std::vector<SourceFile> members = OpenMembers(dataDir, archiveName, temporaryName);
  ArchiveResult result;
  std::vector<ExpectedMember> expected;
  for (const auto& member : members) {
    result.members.push_back(member.name);
    result.sizes.push_back(member.size);
    expected.push_back(ExpectedMember{member.name, member.size});
  }

  // A temporary archive left by an interrupted closing is of no use.
  if (::unlink(temporaryPath.c_str()) != 0 && errno != ENOENT) {
    ThrowSystem(errno, "delete", temporaryPath);
  }
  TemporaryFile temporary(temporaryPath);
  if (members.empty()) {
    WriteEmptyArchive(temporaryPath);
  } else if (WriteMembers(temporaryPath, members)) {
    ClearUtf8NameFlags(temporaryPath);
  }
  VerifyArchive(temporaryPath, expected);
  SyncPath(temporaryPath, 0, false);
  ReplaceArchive(temporaryPath, archivePath);
  temporary.Keep();
  SyncPath(dataDir.string(), O_DIRECTORY, true);
  return result;
}

std::vector<Archive::Member> ZipArchive::Finish() {
  ArchiveResult written = WriteSafetyArchive(dataDir_, name_);
  std::vector<Member> members;
  for (std::size_t i = 0; i < written.members.size(); ++i)
    members.push_back(Member{written.members[i], written.sizes[i]});
  return members;
}

}  // namespace fm::posix
