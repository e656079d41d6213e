#include "platform/posix/journal_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp850.h"
#include "platform/journal_events.h"

namespace fm::posix {

namespace {

// Local time with its offset, to the second: 2026-03-15T22:01:07-03:00.
std::string IsoTime() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (::localtime_r(&now, &tm) == nullptr) return "0000-00-00T00:00:00";
  char text[40];
  std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &tm);
  std::string iso(text, n);
  // strftime's offset is "-0300"; the ISO form has a colon.
  if (iso.size() >= 5) iso.insert(iso.size() - 2, ":");
  return iso;
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "?";
  return name;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// The lock of the whole journal, as every PC's journal takes it: an append
// or a trim by another PC waits for it a moment, a line at most, never
// longer than half a second.
bool LockWhole(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  for (int tries = 0; tries < 250; ++tries) {
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    ::usleep(2000);
  }
  return false;
}

void UnlockWhole(int fd) {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  ::fcntl(fd, F_OFD_SETLK, &lock);
}

// Whether `fd` is the file under `path` now.
bool StillUnder(int fd, const std::filesystem::path& path) {
  struct stat open {};
  struct stat named {};
  return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// One line of the journal: "TIME HOST PID EVENT".
struct JournalLine {
  std::string_view time, host, event;
  pid_t pid = 0;
};

std::optional<JournalLine> ParseLine(std::string_view line) {
  JournalLine parsed;
  std::string_view* fields[] = {&parsed.time, &parsed.host};
  for (std::string_view* field : fields) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    *field = line.substr(0, space);
    line.remove_prefix(space + 1);
  }
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || space == 0) return std::nullopt;
  for (char c : line.substr(0, space)) {
    if (c < '0' || c > '9') return std::nullopt;
    parsed.pid = parsed.pid * 10 + (c - '0');
  }
  parsed.event = line.substr(space + 1);
  return parsed;
}

// Whether process `pid` still runs. A process that has ended but that
// nobody has reaped yet (a zombie, its state in /proc after the name's
// closing parenthesis) still takes signals, and runs no more.
bool Alive(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), {});
  const std::size_t name = text.rfind(')');
  if (name == std::string::npos || name + 2 >= text.size()) return true;
  const char state = text[name + 2];
  return state != 'Z' && state != 'X';
}

}  // namespace

std::string UnfinishedRunIn(std::string_view tail, const std::string& host, pid_t ownPid,
                            const std::function<bool(pid_t)>& alive) {
  std::optional<JournalLine> start;  // the newest closing's first line
  std::string_view last;             // and its newest line
  bool finished = false;
  while (!tail.empty()) {
    const std::size_t end = tail.find('\n');
    // A line cut off by a power cut (no line break) is no line.
    if (end == std::string_view::npos) break;
    const std::optional<JournalLine> line = ParseLine(tail.substr(0, end));
    tail.remove_prefix(end + 1);
    if (!line || line->host != host) continue;
    if (event::IsRunStart(line->event)) {
      start = line;
      last = line->event;
      finished = event::DidNothing(line->event);
    } else if (start && line->pid == start->pid) {
      last = line->event;
      finished = finished || event::IsHandOff(line->event);
    }
  }
  if (!start || finished || (start->pid != ownPid && alive(start->pid))) return "";
  return event::PreviousRunUnfinishedLine(start->pid, start->time, last);
}

JournalFile::JournalFile(std::filesystem::path folder, std::int64_t limit, std::string host)
    : folder_(std::move(folder)),
      path_(folder_ / kJournalName),
      limit_(limit),
      host_(std::move(host)) {}

JournalFile::~JournalFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool JournalFile::Open() {
  if (fd_ >= 0) return true;
  if (givenUp_) return false;
  if (::mkdir(folder_.c_str(), 0777) != 0 && errno != EEXIST) {
    givenUp_ = true;
    return false;
  }
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    CloseFile(true);
    return false;
  }
  if (host_.empty()) host_ = HostName();
  return true;
}

void JournalFile::CloseFile(bool givenUp) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  givenUp_ = givenUp_ || givenUp;
}

bool JournalFile::OpenLocked(bool& locked) {
  // A few times at most: each time another PC has just trimmed it.
  for (int tries = 0; tries < 3; ++tries) {
    if (!Open()) return false;
    locked = LockWhole(fd_);
    if (!locked || StillUnder(fd_, path_)) return true;
    CloseFile(false);  // a trim by another PC replaced it: the new one is opened
  }
  locked = false;
  return Open();
}

// Keeps the newer half of the lines, with the journal locked: written under
// a temporary name of this PC's own beside the journal, flushed, and renamed
// over it, so that a stop midway leaves the journal whole and two PCs
// trimming at once never write into each other's file.
void JournalFile::DropOldestHalf() {
  std::vector<char> bytes;
  int in = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in >= 0) {
    char buffer[65536];
    for (;;) {
      ssize_t got = ::read(in, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      bytes.insert(bytes.end(), buffer, buffer + got);
    }
    ::close(in);
  }
  // The newest line stays whatever comes before it: a newer half without a
  // line break (the tail of zeros a power cut can leave, or one long line)
  // would otherwise take every line with it.
  std::size_t newest = bytes.size() > 0 ? bytes.size() - 1 : 0;
  while (newest > 0 && bytes[newest - 1] != '\n') --newest;
  std::size_t from = bytes.size() / 2;
  while (from > 0 && from < newest && bytes[from - 1] != '\n') ++from;
  from = std::min(from, newest);
  const std::filesystem::path temporary =
      folder_ / (std::string(kJournalName) + "." + host_ + "." + std::to_string(::getpid()));
  int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (out < 0) return;
  const bool written =
      WriteAll(out, std::string(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end())) &&
      ::fsync(out) == 0;
  if (::close(out) == 0 && written && ::rename(temporary.c_str(), path_.c_str()) == 0) return;
  ::unlink(temporary.c_str());
}

void JournalFile::NoteUnfinishedRun() {
  const int in = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return;
  std::string tail;
  struct stat st {};
  if (::fstat(in, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t from = st.st_size > static_cast<off_t>(kTailRead) ? st.st_size - kTailRead : 0;
    tail.resize(static_cast<std::size_t>(st.st_size - from));
    const ssize_t got = ::pread(in, tail.data(), tail.size(), from);
    tail.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    // Begun mid-line: the first line is only part of one.
    if (from > 0)
      tail.erase(0, tail.find('\n') == std::string::npos ? tail.size() : tail.find('\n') + 1);
  }
  ::close(in);
  const std::string said =
      UnfinishedRunIn(tail, host_.empty() ? HostName() : host_, ::getpid(), Alive);
  if (!said.empty()) Record(Cp850FromUtf8(said));
}

void JournalFile::Record(const std::string& event) {
  bool locked = false;
  if (!OpenLocked(locked)) return;
  std::string line = IsoTime() + " " + host_ + " " + std::to_string(::getpid()) + " " +
                     Utf8FromCp850(event) + "\n";
  if (!WriteAll(fd_, line)) {
    CloseFile(true);
    return;
  }
  // The length with every PC's lines; only a journal locked is trimmed.
  struct stat st {};
  if (locked && ::fstat(fd_, &st) == 0 && st.st_size > limit_) {
    DropOldestHalf();
    CloseFile(false);  // the next line goes to the journal as trimmed
    return;
  }
  if (locked) UnlockWhole(fd_);
}

}  // namespace fm::posix
