// `fmencmov --restore` over a data directory from the input (data_set.h):
// the maintenance mark, the previous versions, the safety archive and the
// kept archives of BKP, read as the restore reads them, and the journal it
// writes to, as the last runs left it (a file of the host, written by the
// program's own journal with a small size limit so that it is trimmed).
// Keys beginning with "--from " restore from a kept archive instead: the
// day, then the names, separated by blanks.
//
// Promises:
//  - a mark that decodes encodes back to the bytes it was read from, and
//    decodes again to the same mark;
//  - a restore that refuses changes nothing;
//  - a restore that succeeds leaves every file it restored with the
//    archive's bytes, no previous version or mark behind, and every file it
//    replaced or removed in its folder under BKP: nothing is thrown away;
//  - a restore stopped by a full disk completes when it is run again;
//  - nothing outside the data directory changes;
//  - the journal keeps the line just written, whatever it held before.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "closing/backup.h"
#include "data_set.h"
#include "files/maintenance_mark.h"
#include "format/date_key.h"
#include "platform/cp850.h"
#include "platform/dos_error.h"
#include "platform/fake/host_file.h"
#include "platform/fake/memory_platform.h"
#include "platform/posix/journal_file.h"
#include "promises.h"
#include "support/restore.h"
#include "support/restore_survey.h"

namespace {

using namespace fm;
using fuzz::Promise;
using Files = std::map<std::filesystem::path, std::vector<std::uint8_t>>;

// The journal's folder on the host, one for the process, removed when it
// ends.
class JournalFolder {
 public:
  JournalFolder() {
    std::string pattern =
        (::access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm")
                                         : std::filesystem::temp_directory_path().string()) +
        "/fmfuzz-journal-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~JournalFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

const std::filesystem::path& TheJournalFolder() {
  static const JournalFolder folder;
  return folder.Path();
}

// The program's journal, with the events it was told kept.
class KeptJournal : public Journal {
 public:
  explicit KeptJournal(Journal& real) : real_(real) {}
  void Record(const std::string& event) override {
    events.push_back(event);
    real_.Record(event);
  }
  std::vector<std::string> events;

 private:
  Journal& real_;
};

// The mark as the restore reads it (nullopt when there is none that names
// a closing). Its first line encodes back to the bytes it was read from, and
// the mark with its notes decodes again from what it encodes to.
std::optional<MaintenanceMark> CheckMark(MemoryFileSystem& disk) {
  if (!disk.Exists(kMaintenanceMarkName)) return std::nullopt;
  const std::vector<std::uint8_t> bytes = disk.ReadWhole(kMaintenanceMarkName);
  const std::optional<MaintenanceMark> mark = MaintenanceMark::Decode(bytes);
  if (!mark) return mark;
  const std::string text = mark->Encode();
  const std::string first = text.substr(0, text.find("\r\n"));
  Promise(std::string(bytes.begin(), bytes.end()).starts_with(first),
          "a mark's line encodes to other bytes than it was read from");
  const auto again = MaintenanceMark::Decode(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  Promise(again == mark, "an encoded mark decodes to another");
  return mark;
}

// The members of an archive with their bytes, read before the run; none
// when it cannot be read whole (the restore then refuses it).
std::map<std::string, std::vector<std::uint8_t>> MembersOf(
    const std::function<std::unique_ptr<ArchiveReader>()>& open) {
  std::map<std::string, std::vector<std::uint8_t>> members;
  try {
    auto reader = open();
    for (std::size_t i = 0; i < reader->Members().size(); ++i) {
      std::vector<std::uint8_t>& bytes = members[reader->Members()[i].name];
      bytes.clear();
      reader->Extract(i, [&](std::span<const std::uint8_t> piece) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
      });
    }
  } catch (const DosError&) {
    members.clear();
  }
  return members;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A data file, a previous version or the mark: an extension beginning with
// "A" (the restore's own temporary file is none).
bool DataFile(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  return extension.size() > 1 && (extension[1] == 'A' || extension[1] == 'a');
}

// Every data file there before either is as it was or lies, with its bytes,
// in a folder of the restore.
void NothingThrownAway(const MemoryFileSystem& disk, const Files& before, const Files& after) {
  const std::filesystem::path archives = disk.DataDir() / kArchivesFolder;
  for (const auto& [path, bytes] : before) {
    if (path.parent_path() != disk.DataDir() || !DataFile(path)) continue;
    if (auto it = after.find(path); it != after.end() && it->second == bytes) continue;
    bool kept = false;
    for (const auto& [other, otherBytes] : after)
      kept |= other.parent_path().parent_path() == archives &&
              other.parent_path().filename().string().rfind("RESTORE-", 0) == 0 &&
              other.filename() == path.filename() && otherBytes == bytes;
    Promise(kept, path.filename().string() + " was replaced or removed and not kept");
  }
}

// Every member restored (all of them, or those of `names`) holds the
// archive's bytes; a movement file that other PCs may have appended to
// (movement_restore.h) begins with them, unless the mark notes that the
// roll-forward found it otherwise than its pass had read it.
void Restored(MemoryFileSystem& disk,
              const std::map<std::string, std::vector<std::uint8_t>>& members, bool all,
              const std::vector<std::string>& names, const std::optional<MaintenanceMark>& mark) {
  for (const auto& [name, bytes] : members) {
    bool wanted = all;
    for (const std::string& n : names) wanted |= support::SameName(n, name);
    if (!wanted) continue;
    Promise(disk.Exists(name), name + " is missing after the restore");
    const std::vector<std::uint8_t> now = disk.ReadWhole(name);
    const std::string extension = std::filesystem::path(name).extension().string();
    if (!support::SameName(extension, ".AMV")) {
      Promise(now == bytes, name + " does not hold the archive's bytes after the restore");
      continue;
    }
    bool noted = false;
    if (mark)
      for (const MovementFileNote& note : mark->notes) noted |= support::SameName(note.name, name);
    if (noted) continue;
    Promise(now.size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), now.begin()),
            name + " does not begin with the archive's bytes after the restore");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::DataSet set = fuzz::DataSet::Decode({data, size});
  MemoryPlatform m;
  set.PutInto(m.disk);
  const std::optional<MaintenanceMark> mark = CheckMark(m.disk);

  const std::filesystem::path journalPath = TheJournalFolder() / posix::kJournalName;
  {
    std::ofstream out(journalPath, std::ios::binary | std::ios::trunc);
    out.write(set.journal.data(), static_cast<std::streamsize>(set.journal.size()));
  }
  // Trimmed at the first line when the first byte is even.
  const std::int64_t limit =
      static_cast<std::int64_t>(set.journal.size()) + (size > 0 && data[0] % 2 == 0 ? 1 : 4096);
  posix::JournalFile file(TheJournalFolder(), limit);
  KeptJournal journal(file);

  const fuzz::TreeState outside = fuzz::TreeState::Outside(m.disk);
  const bool ambiguous = fuzz::NamesDifferOnlyInCase(m.disk);
  const Files before = m.disk.HostFiles();
  const auto folders = m.disk.HostFolders();
  const std::vector<std::string> words = Words(set.keys);
  const bool fromDay = set.keys.rfind("--from ", 0) == 0 && words.size() >= 2;
  const std::vector<std::string> names =
      fromDay ? std::vector<std::string>(words.begin() + 2, words.end())
              : std::vector<std::string>{};
  const auto members = MembersOf([&] {
    if (!fromDay) return m.archive.Open(kSafetyArchiveName);
    const std::string key = DateKey(words[1]).empty() ? words[1] : DateKey(words[1]);
    return m.archive.OpenHostPath(
        m.disk.HostPath(std::string(kArchivesFolder) + "\\" + key + ".ZIP"));
  });

  std::FILE* out = std::fopen("/dev/null", "w");
  const support::RestoreContext context{m.files, m.archive, journal, out, "20260331-220107"};
  auto restore = [&] {
    return fromDay ? support::RestoreFromDay(context, words[1], names)
                   : support::RestoreInterruptedClosing(context);
  };
  int status = -1;
  try {
    status = restore();
  } catch (const DosError&) {
    if (m.disk.DiskFilled()) {
      m.disk.SetCapacity(MemoryFileSystem::kDefaultCapacity);
      try {
        status = restore();
      } catch (const DosError&) {
      }
      Promise(status == 0, "a restore stopped by a full disk does not complete when run again");
    }
  }
  std::fclose(out);

  fuzz::NothingChangedOutside(m.disk, outside);
  const Files after = m.disk.HostFiles();
  if (status == 1 || status == 2)
    Promise(after == before && m.disk.HostFolders() == folders, "a refused restore changed files");
  if (status == 0) {
    NothingThrownAway(m.disk, before, after);
    if (!fromDay)
      Promise(m.disk.Find("*.ANT").empty(), "a previous version is left after the restore");
    // Files by their DOS name: which of two spellings was restored, a
    // promise cannot tell.
    if (!ambiguous) Restored(m.disk, members, !fromDay, names, mark);
  }
  if (!journal.events.empty()) {
    const std::vector<std::uint8_t> bytes = ReadHostFile(journalPath);
    const std::string text(bytes.begin(), bytes.end());
    const std::string last = Utf8FromCp850(journal.events.back()) + "\n";
    Promise(text.ends_with(last), "the journal lost the line just written");
  }
  return 0;
}
