#include "reports/kept_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/dos_error.h"

namespace fm {

KeptCopyPrinter::KeptCopyPrinter(Printer& printer, FileSystem& files)
    : printer_(printer), files_(files) {}

KeptCopyPrinter::~KeptCopyPrinter() {
  // A job that never ended (the run was abandoned) leaves no copy.
  CloseCopy();
}

void KeptCopyPrinter::BeginJob(const std::string& name) {
  CloseCopy();
  state_ = State::Idle;
  printer_.BeginJob(name);
  name_ = name;
  if (name_.empty()) {
    LoseCopy();
    return;
  }
  // The file is made at the first byte: a run that ends before printing
  // anything leaves nothing behind.
  state_ = State::Named;
}

bool KeptCopyPrinter::OpenCopy() {
  const std::string folder = std::string(kKeptCopyFolder);
  std::filesystem::path dir;
  try {
    dir = files_.HostPath(folder);
  } catch (const DosError&) {
    return false;
  }
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  partialPath_ = (dir / (name_ + ".TMP")).string();
  fd_ = ::open(partialPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  state_ = State::Writing;
  return true;
}

void KeptCopyPrinter::Write(std::string_view bytes) {
  printer_.Write(bytes);
  if (state_ == State::Named && !OpenCopy()) {
    LoseCopy();
    return;
  }
  if (state_ != State::Writing) return;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      LoseCopy();
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

void KeptCopyPrinter::EndOfJob() {
  printer_.EndOfJob();
  if (state_ == State::Writing) {
    // On disk before it takes the name, or a crash could leave an empty
    // file where yesterday's good copy was.
    bool kept = ::fsync(fd_) == 0;
    kept = ::close(fd_) == 0 && kept;
    fd_ = -1;
    std::filesystem::path final;
    try {
      final = files_.HostPath(std::string(kKeptCopyFolder) + "\\" + name_ + kKeptCopyExtension);
    } catch (const DosError&) {
      kept = false;
    }
    if (kept && ::rename(partialPath_.c_str(), final.c_str()) == 0)
      partialPath_.clear();
    else
      LoseCopy();
  }
  CloseCopy();
  state_ = State::Idle;
}

void KeptCopyPrinter::LoseCopy() {
  CloseCopy();
  const bool tell = state_ != State::Lost;
  state_ = State::Lost;
  if (tell && onCopyLost_) onCopyLost_();
}

void KeptCopyPrinter::CloseCopy() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!partialPath_.empty()) {
    ::unlink(partialPath_.c_str());
    partialPath_.clear();
  }
}

}  // namespace fm
