#include "support/restore.h"

#include <algorithm>
#include <cstdarg>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>

#include "closing/movement_carry.h"
#include "files/archive_names.h"
#include "files/maintenance_mark.h"
#include "files/param_file.h"
#include "format/date_key.h"
#include "platform/dos_error.h"
#include "platform/journal_events.h"
#include "platform/kept_name.h"
#include "platform/name_list.h"
#include "support/movement_restore.h"
#include "support/restore_survey.h"

namespace fm::support {

namespace {

// The member is written here first, then renamed: never a data file's name.
constexpr const char* kTemporaryName = "FMRESTOR.$$$";

void Say(const RestoreContext& context, const std::string& line) {
  std::fprintf(context.out, "%s\n", line.c_str());
}

int Refuse(const RestoreContext& context, const std::string& why) {
  Say(context, "nothing changed: " + why);
  event::RestoreRefused(context.journal, why);
  return 1;
}

std::string ArchiveDate(std::time_t when) {
  std::tm tm{};
  char text[32] = "unknown";
  if (::localtime_r(&when, &tm) != nullptr) std::strftime(text, sizeof text, "%d/%m/%y %H:%M", &tm);
  return text;
}

// What happened to the files, for the summary.
struct Counts {
  int restored = 0, unchanged = 0, movedAside = 0;
};

// A day's movement file, which other PCs append to.
bool IsMovementFile(const std::string& name) {
  return name.size() > 4 && SameName(name.substr(name.size() - 4), ".AMV");
}

// Writes the files back and moves aside what they replace, into `folder`.
class Restorer {
 public:
  Restorer(const RestoreContext& context, ArchiveReader& archive)
      : context_(context), files_(context.files), archive_(archive) {}

  // Where what was replaced or removed went: "nothing was replaced", or
  // "everything replaced or removed is in BKP/RESTORE-<stamp>".
  std::string WhereAside() const {
    return folder_.empty() ? "nothing was replaced"
                           : "everything replaced or removed is in " + folder_;
  }
  const std::string& Folder() const { return folder_; }

  // Member `index` written back over `current` (the name on disk, "" when
  // there is none) unless it is the same bytes already. What stands there
  // is moved aside; a link that leads nowhere (`currentLeadsNowhere`) is
  // never the same.
  void Restore(std::size_t index, const std::string& current, bool currentLeadsNowhere) {
    const ArchiveMember& member = archive_.Members()[index];
    if (files_.Exists(kTemporaryName)) files_.Delete(kTemporaryName);
    std::unique_ptr<RecordFile> out = files_.Open(kTemporaryName, 1, ShareMode::Exclusive);
    std::unique_ptr<RecordFile> now;
    bool same = !current.empty() && !currentLeadsNowhere;
    std::int64_t currentLength = 0;
    if (same) {
      now = files_.Open(current, 1, ShareMode::Shared);
      currentLength = now->ByteLength();
      same = currentLength == static_cast<std::int64_t>(member.size);
    }
    std::int64_t at = 0;
    std::vector<std::uint8_t> read;
    archive_.Extract(index, [&](std::span<const std::uint8_t> piece) {
      out->Write(at + 1, piece);
      if (same) {
        read.resize(piece.size());
        now->Read(at + 1, read);
        same = std::equal(read.begin(), read.end(), piece.begin());
      }
      at += static_cast<std::int64_t>(piece.size());
    });
    out->Sync();
    out->Close();
    out.reset();
    if (now) now->Close();
    now.reset();
    if (same) {
      files_.Delete(kTemporaryName);
      ++counts.unchanged;
      return;
    }
    if (!current.empty()) MoveAside(current);
    files_.Rename(kTemporaryName, member.name);
    ++counts.restored;
  }

  // Member `index`, a movement file, over `current` ("" when there is
  // none): what other PCs appended is kept, see movement_restore.h.
  void RestoreMovementFile(std::size_t index, const std::string& current,
                           const MaintenanceMark& mark) {
    if (current.empty()) return Restore(index, current, false);
    const ArchiveMember& member = archive_.Members()[index];
    std::vector<std::uint8_t> archived;
    archive_.Extract(index, [&](std::span<const std::uint8_t> piece) {
      archived.insert(archived.end(), piece.begin(), piece.end());
    });
    const std::vector<std::uint8_t> now = files_.ReadWhole(current);
    const MovementFileRestore choice = ChooseMovementFileRestore(member.name, archived, now, mark);
    if (!choice.said.empty()) {
      Say(context_, choice.said);
      event::RestoreSaid(context_.journal, choice.said);
    }
    switch (choice.action) {
      case MovementFileRestore::Action::Archived:
        return Restore(index, current, false);
      case MovementFileRestore::Action::Keep:
        ++counts.unchanged;
        return;
      case MovementFileRestore::Action::ArchivedThenNow:
        break;
    }
    // The new day's records stay under the file's name throughout: the
    // day's come back before them in one step, the file as found kept aside.
    std::vector<std::uint8_t> both(archived.begin(), archived.begin() + choice.archivedFirst);
    both.insert(both.end(), now.begin(), now.end());
    if (files_.Exists(kTemporaryName)) files_.Delete(kTemporaryName);
    std::unique_ptr<RecordFile> out = files_.Open(kTemporaryName, 1, ShareMode::Exclusive);
    out->Write(1, both);
    out->Sync();
    out->Close();
    files_.WriteWhole(AsideFolder() + "/" + current, now);
    files_.Replace(kTemporaryName, current);
    ++counts.restored;
  }

  void MoveAside(const std::string& name) {
    files_.Rename(name, AsideFolder() + "/" + name);
    ++counts.movedAside;
  }

  Counts counts;

 private:
  // The folder BKP/RESTORE-<stamp> (or -2, -3 ... when taken), made when
  // the first file is put aside: a restore that replaces nothing leaves none.
  const std::string& AsideFolder() {
    if (!folder_.empty()) return folder_;
    files_.MakeFolder(kArchivesFolder);
    std::string name = RestoreFolderName(context_.stamp, 1);
    for (int n = 2; files_.Exists(name); ++n) name = RestoreFolderName(context_.stamp, n);
    files_.MakeFolder(name);
    folder_ = name;
    return folder_;
  }

  const RestoreContext& context_;
  FileSystem& files_;
  ArchiveReader& archive_;
  std::string folder_;
};

// What stands in the data directory under a member's name: a file (its name
// on disk), or a symbolic link that leads nowhere; nothing when both are "".
struct InPlace {
  std::string name;
  bool leadsNowhere = false;
};

// Why the restore may not write now: the first data file or previous
// version another PC has open or locked (a closing holds FMPARAM.ARQ from
// its start to its end).
std::optional<std::string> HeldRefusal(const RestoreContext& context, const Survey& survey) {
  std::vector<std::string> names = survey.dataFiles;
  names.insert(names.end(), survey.previousVersions.begin(), survey.previousVersions.end());
  const std::optional<std::string> held = HeldByAnotherPc(context.files, names);
  if (!held) return std::nullopt;
  if (SameName(*held, kParamFileName))
    return "a closing is under way, or another PC has " + *held + " open";
  return "another PC has " + *held + " open";
}

InPlace OnDisk(const Survey& survey, const std::string& member) {
  for (const std::string& name : survey.files)
    if (SameName(name, member)) return {name, false};
  for (const FoundLink& link : survey.links)
    if (link.leadsNowhere && SameName(link.name, member)) return {link.name, true};
  return {};
}

// The links of the survey that lead somewhere, among `names` when given: a
// restore refuses to write over them, as the closing refuses to run with
// them.
std::vector<std::string> LinksToSomething(const Survey& survey,
                                          const std::vector<std::string>* names = nullptr) {
  std::vector<std::string> found;
  for (const FoundLink& link : survey.links) {
    if (link.leadsNowhere) continue;
    if (names == nullptr || std::any_of(names->begin(), names->end(), [&](const std::string& n) {
          return SameName(n, link.name);
        }))
      found.push_back(link.name);
  }
  return found;
}

std::string LinksRefused(const std::vector<std::string>& links) {
  return Listed(links) + (links.size() == 1 ? " is a symbolic link" : " are symbolic links") +
         ": the closing takes only files of their own; put the file in its place first";
}

// A member whose name would lead out of the data directory is said and
// left out; the others are restored.
bool Skipped(const RestoreContext& context, const ArchiveMember& member) {
  if (StaysInOneFolder(member.name)) return false;
  Say(context, "skipped: \"" + member.name + "\" is no name of a file of this directory");
  event::RestoreSkippedMember(context.journal, member.name);
  return true;
}

// Says what the archive is, and refuses a damaged one. "" when it is whole.
std::string ArchiveProblem(const RestoreContext& context, ArchiveReader& archive,
                           const std::string& shown) {
  Say(context, "safety archive: " + shown + " of " + ArchiveDate(archive.Modified()) + ", " +
                   std::to_string(archive.Members().size()) + " files");
  const std::vector<ArchiveDamage> damage = archive.Check();
  if (damage.empty()) return "";
  std::vector<std::string> named;
  for (const ArchiveDamage& d : damage) named.push_back(d.member + " " + d.what);
  return "the archive " + shown + " is damaged: " + Listed(named);
}

std::unique_ptr<ArchiveReader> OpenArchive(const RestoreContext& context, const std::string& shown,
                                           const std::filesystem::path* hostPath,
                                           std::string& problem) {
  try {
    return hostPath != nullptr ? context.archive.OpenHostPath(*hostPath)
                               : context.archive.Open(kSafetyArchiveName);
  } catch (const DosError& e) {
    problem = e.number == dos::kFileNotFound
                  ? "there is no archive " + shown
                  : "the archive " + shown + " cannot be read (" + e.what() + ")";
  }
  return nullptr;
}

void SayFound(const RestoreContext& context, const Survey& survey) {
  if (!survey.markName)
    Say(context, "maintenance mark: none");
  else if (!survey.mark)
    Say(context, "maintenance mark: " + *survey.markName + ", naming no closing");
  else
    Say(context, "maintenance mark: " + *survey.markName + ", the closing of " +
                     survey.mark->closedDate + " to " + survey.mark->nextDate);
  Say(context,
      "previous versions: " + (survey.previousVersions.empty() ? std::string("none")
                                                               : Listed(survey.previousVersions)));
  if (!survey.strays.empty())
    Say(context, "stray: " + Listed(survey.strays) + (survey.strays.size() == 1 ? " is" : " are") +
                     " no closing's previous version: move it away by hand");
  Say(context, "movement date now: " +
                   (survey.movementDate.empty() ? std::string("unknown") : survey.movementDate));
}

std::string StraysRefused(const std::vector<std::string>& strays) {
  return Listed(strays) + " must be moved away by hand first";
}

// The days whose archive BKP keeps, as --restore --from takes them: a day
// closed more than once once, --from saying which of its archives it takes.
std::vector<std::string> KeptDays(FileSystem& files) {
  std::vector<std::string> keys;
  for (const std::string& name : FilesInFolder(files, kArchivesFolder))
    if (const std::optional<KeptName> kept = ParseKeptFileName(name, kKeptArchiveExtension);
        kept && !DateOfKey(kept->dateKey).empty())
      keys.push_back(kept->dateKey);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<std::string> days;
  for (const std::string& key : keys) days.push_back(DateOfKey(key));
  return days;
}

// Previous versions with no mark to say which closing left them (an older
// closing stopped, or the mark deleted by hand): what each holds against the
// file it was, for the technician to choose, and the days kept archives
// can bring back.
void SayUnmarked(const RestoreContext& context, const Survey& survey) {
  for (const std::string& name : survey.previousVersions) {
    const std::int64_t before = context.files.Length(name);
    const std::string stem = name.substr(0, name.size() - 4);
    const auto now = std::find_if(survey.files.begin(), survey.files.end(),
                                  [&](const auto& f) { return SameName(f, stem + ".ARQ"); });
    std::string line = name + ": " + std::to_string(before) + " bytes; ";
    if (now == survey.files.end()) {
      line += "there is no " + stem + ".ARQ now";
    } else {
      const std::vector<std::uint8_t> a = context.files.ReadWhole(name);
      const std::vector<std::uint8_t> b = context.files.ReadWhole(*now);
      const auto differ = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
      line += *now + " now " + std::to_string(b.size()) + " bytes, ";
      if (differ.first == a.end() && differ.second == b.end())
        line += "the same bytes";
      else
        line += "differing from byte " + std::to_string(differ.first - a.begin() + 1);
    }
    Say(context, line);
  }
  const std::vector<std::string> days = KeptDays(context.files);
  Say(context, "kept archives: " + (days.empty() ? std::string("none") : Listed(days)));
}

}  // namespace

int RestoreInterruptedClosing(const RestoreContext& context) {
  const Survey survey = TakeSurvey(context.files);
  SayFound(context, survey);
  if (!survey.markName && !survey.previousVersions.empty()) {
    if (!survey.strays.empty()) return Refuse(context, StraysRefused(survey.strays));
    SayUnmarked(context, survey);
    return Refuse(context,
                  "no " + std::string(kMaintenanceMarkName) + " names the closing that left " +
                      Listed(survey.previousVersions) + ": see what each holds above, then take " +
                      "the files back from the archive kept before that closing with fmencmov " +
                      "--restore --from DAY FILE..., which also moves these .ANT files aside");
  }
  if (!survey.markName)
    return Refuse(context, "no closing stopped in its maintenance (there is no " +
                               std::string(kMaintenanceMarkName) + ")");
  if (!survey.mark)
    return Refuse(context,
                  *survey.markName + " names no closing; see fmencmov(1) for restoring by hand");
  const MaintenanceMark& mark = *survey.mark;
  if (mark.MovedTheDateOn(survey.movementDate))
    return Refuse(context, "the closing of " + mark.closedDate + " had moved the date on to " +
                               mark.nextDate + ": a finished day is never rolled back (the " +
                               "next closing removes its leftovers)");
  if (!survey.strays.empty()) return Refuse(context, StraysRefused(survey.strays));
  if (survey.movementDate != mark.closedDate)
    return Refuse(context, "the movement date is " + survey.movementDate +
                               ", not the closing's day " + mark.closedDate);
  if (const std::vector<std::string> links = LinksToSomething(survey); !links.empty())
    return Refuse(context, LinksRefused(links));

  std::string problem;
  std::unique_ptr<ArchiveReader> archive =
      OpenArchive(context, kSafetyArchiveName, nullptr, problem);
  if (!archive) return Refuse(context, problem);
  if (problem = ArchiveProblem(context, *archive, kSafetyArchiveName); !problem.empty())
    return Refuse(context, problem);
  if (ArchiveDigest(archive->Members()) != mark.archiveDigest)
    return Refuse(context, std::string("the archive ") + kSafetyArchiveName +
                               " was not made by the closing of " + mark.closedDate);
  if (std::optional<std::string> held = HeldRefusal(context, survey)) return Refuse(context, *held);

  Restorer restorer(context, *archive);
  std::vector<bool> archived(survey.dataFiles.size(), false);
  for (std::size_t i = 0; i < archive->Members().size(); ++i) {
    if (Skipped(context, archive->Members()[i])) continue;
    const InPlace current = OnDisk(survey, archive->Members()[i].name);
    for (std::size_t k = 0; k < survey.dataFiles.size(); ++k)
      if (survey.dataFiles[k] == current.name) archived[k] = true;
    if (IsMovementFile(archive->Members()[i].name) && !current.leadsNowhere)
      restorer.RestoreMovementFile(i, current.name, mark);
    else
      restorer.Restore(i, current.name, current.leadsNowhere);
  }
  int made = 0;
  for (std::size_t k = 0; k < survey.dataFiles.size(); ++k) {
    if (archived[k]) continue;
    // Another PC's sales, in a movement file it began after the archive.
    const std::string& name = survey.dataFiles[k];
    if (IsMovementFile(name) && context.files.Length(name) > 0) {
      Say(context, name + ": kept, made by another PC after the archive");
      continue;
    }
    restorer.MoveAside(name);
    ++made;
  }
  // The new day's records of a file, written when the closing stopped:
  // they are still in the file itself.
  if (context.files.Exists(kMovedOnBeingWritten)) restorer.MoveAside(kMovedOnBeingWritten);
  for (const std::string& name : survey.previousVersions) restorer.MoveAside(name);
  restorer.MoveAside(*survey.markName);
  context.files.SyncAll();

  const Counts& counts = restorer.counts;
  Say(context, "restored " + FileCount(counts.restored) + " from " + kSafetyArchiveName + " (" +
                   std::to_string(counts.unchanged) + " were as archived); removed " +
                   FileCount(made) + " the closing had made, " +
                   std::to_string(survey.previousVersions.size()) +
                   " previous versions and the mark; " + restorer.WhereAside());
  Say(context, "the movement date is " + mark.closedDate + ": the day can be closed again");
  event::ClosingUndone(context.journal, mark.closedDate, kSafetyArchiveName, counts.restored, made,
                       restorer.Folder());
  return 0;
}

int RestoreFromDay(const RestoreContext& context, const std::string& day,
                   const std::vector<std::string>& names) {
  // A day closed more than once keeps an archive of each closing.
  const KeptChoice choice =
      ChooseKept(day, FilesInFolder(context.files, kArchivesFolder), kKeptArchiveExtension);
  if (!choice.isDay) {
    Say(context,
        "fmencmov: " + day + " is not a day (dd/mm/yy, or dd/mm/yy-N for its Nth closing)");
    return 2;
  }
  const std::string shown = KeptArchiveName(choice.stem);
  if (const std::string note = KeptChoiceNote(choice, KeptArchiveName); !note.empty())
    Say(context, note);
  const Survey survey = TakeSurvey(context.files);
  if (survey.markName || !survey.strays.empty()) {
    SayFound(context, survey);
    if (!survey.markName) return Refuse(context, StraysRefused(survey.strays));
    return Refuse(context, "a closing stopped in its maintenance (" + *survey.markName +
                               " lies there): undo it first with fmencmov --restore");
  }
  std::string problem;
  const std::filesystem::path path = context.files.HostPath(shown);
  std::unique_ptr<ArchiveReader> archive = OpenArchive(context, shown, &path, problem);
  if (!archive) return Refuse(context, problem);
  if (problem = ArchiveProblem(context, *archive, shown); !problem.empty())
    return Refuse(context, problem);

  std::vector<std::pair<std::size_t, InPlace>> chosen;  // member, what stands in its place
  for (const std::string& name : names) {
    const auto& members = archive->Members();
    auto it = std::find_if(members.begin(), members.end(),
                           [&](const ArchiveMember& m) { return SameName(m.name, name); });
    if (it == members.end()) return Refuse(context, shown + " holds no " + name);
    if (Skipped(context, *it)) continue;
    chosen.emplace_back(static_cast<std::size_t>(it - members.begin()), OnDisk(survey, name));
  }
  if (const std::vector<std::string> links = LinksToSomething(survey, &names); !links.empty())
    return Refuse(context, LinksRefused(links));
  // Every data file, not only those taken back: a closing under way, or a
  // PC at work on any of them, may have read what the restore would change.
  if (std::optional<std::string> held = HeldRefusal(context, survey)) return Refuse(context, *held);

  Restorer restorer(context, *archive);
  for (const auto& [index, current] : chosen)
    restorer.Restore(index, current.name, current.leadsNowhere);
  // Previous versions no mark names: the technician has seen what they hold
  // (fmencmov --restore) and chosen the kept archive instead; aside, they no
  // longer block the closing.
  for (const std::string& name : survey.previousVersions) restorer.MoveAside(name);
  context.files.SyncAll();
  const Counts& counts = restorer.counts;
  std::string said = "restored " + FileCount(counts.restored) + " from " + shown + " (" +
                     std::to_string(counts.unchanged) + " were as archived)";
  if (!survey.previousVersions.empty())
    said +=
        "; moved aside " + Listed(survey.previousVersions) + ", which no longer block the closing";
  Say(context, said + "; " + restorer.WhereAside());
  event::RestoredFromDay(context.journal, names, shown, counts.restored,
                         survey.previousVersions.size(), restorer.WhereAside());
  return 0;
}

}  // namespace fm::support
