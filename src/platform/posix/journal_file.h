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

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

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

  // Before a closing's first line: when the last closing this PC ran, as
  // the journal's newest kTailRead bytes show, ended without its last line
  // (killed, or the power cut) and its process is gone, records that, with
  // the last line it wrote, for the technician who reads what follows.
  void NoteUnfinishedRun();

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

// How much of the journal's end NoteUnfinishedRun reads.
inline constexpr std::size_t kTailRead = 64 * 1024;

// The line NoteUnfinishedRun records about the journal text `tail`, or "":
// the newest closing of `host` (its "start:" line) that has neither handed
// off nor said it did nothing, by a process that is `ownPid` or for which
// `alive` says false.
std::string UnfinishedRunIn(std::string_view tail, const std::string& host, pid_t ownPid,
                            const std::function<bool(pid_t)>& alive);

}  // namespace fm::posix
