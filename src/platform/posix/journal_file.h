// The journal as a text file, FMENCMOV.LOG in the data directory's RELAT
// folder: one UTF-8 line per event, "2026-03-15T22:01:07-03:00 caixa2 4711
// event", appended by every run on every PC. The file is kept under
// kJournalLimit bytes by dropping its oldest half. Nothing here throws or
// waits on a failure: a journal that cannot be opened or written is given up
// for the rest of the run.
//
// Several PCs write the one journal. Each line is appended under a write
// lock of the whole file (waited for half a second at most, then written
// all the same), once the file open is seen to be still the one under the
// journal's name: another PC's trim puts a new file there. A trim holds that
// lock from its reading of the journal until the newer half, written under a
// temporary name of this PC's and process's own and flushed, has taken the
// journal's name, so that no line is appended to the file it replaces.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/journal.h"

namespace fm::posix {

inline constexpr const char* kJournalName = "FMENCMOV.LOG";
inline constexpr std::int64_t kJournalLimit = 1024 * 1024;

class JournalFile : public Journal {
 public:
  // `folder` is created when missing; the file is opened at the first event.
  // `host` stands for this PC's name (for tests: another PC); "" for the
  // host's own.
  explicit JournalFile(std::filesystem::path folder, std::int64_t limit = kJournalLimit,
                       std::string host = "");
  ~JournalFile() override;
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  void Record(const std::string& event) override;

 private:
  bool Open();
  // Closes the file, as given up when `givenUp`.
  void CloseFile(bool givenUp);
  // Opens the journal and locks it, opening it again while the file open is
  // no longer the one under the journal's name. False when it cannot be
  // opened; `locked` says whether the lock was had (without it a line is
  // written all the same, and the journal not trimmed).
  bool OpenLocked(bool& locked);
  void DropOldestHalf();

  std::filesystem::path folder_;
  std::filesystem::path path_;
  std::int64_t limit_;
  std::string host_;
  int fd_ = -1;
  bool givenUp_ = false;
};

}  // namespace fm::posix
