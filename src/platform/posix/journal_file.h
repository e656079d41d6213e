// The journal as a text file, FMENCMOV.LOG in the data directory's RELAT
// folder: one UTF-8 line per event, "2026-03-15T22:01:07-03:00 caixa2 4711
// event", appended by every run on every PC. The file is kept under
// kJournalLimit bytes by dropping its oldest half. Nothing here throws or
// waits on a failure: a journal that cannot be opened or written is given up
// for the rest of the run.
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
  explicit JournalFile(std::filesystem::path folder, std::int64_t limit = kJournalLimit);
  ~JournalFile() override;
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  void Record(const std::string& event) override;

 private:
  bool Open();
  void DropOldestHalf();

  std::filesystem::path folder_;
  std::filesystem::path path_;
  std::int64_t limit_;
  std::string host_;
  int fd_ = -1;
  bool givenUp_ = false;
  std::int64_t size_ = 0;
};

}  // namespace fm::posix
