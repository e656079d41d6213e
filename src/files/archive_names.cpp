/*
 * Works out the names a closing's archive and printout go under, and picks one kept copy for the
 * day a technician types. For a closing, KeptCopyStem lists the two folders with FilesInFolder,
 * NextKeptStem turns the listings into a stem, and the run holds that stem for its later uses. For
 * a restore, ChooseKept goes from the typed day to a stem plus the day's other copies, and
 * KeptChoiceNote words the result. Both ways rest on ClosingsOfTheDay, whose sorted order decides
 * which closing counts as the last.
 */
#include "files/archive_names.h"

#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "files/customer_files.h"
#include "format/date_key.h"
#include "platform/archive.h"
#include "platform/dos_error.h"
#include "platform/file_system.h"
#include "platform/kept_name.h"
#include "run.h"

namespace fm {

namespace {

// The closings of the day `dateKey` among `files` kept with `extension`,
// oldest first.
std::vector<KeptName> ClosingsOfTheDay(const std::string& dateKey,
                                       const std::vector<std::string>& files,
                                       const std::string& extension) {
  std::vector<KeptName> closings;
  for (const std::string& file : files)
    if (std::optional<KeptName> kept = ParseKeptFileName(file, extension);
        kept && kept->dateKey == dateKey)
      closings.push_back(*kept);
  // A folder listing comes in no set order, while LastClosing and ChooseKept take back() as the
  // day's last closing.
  std::sort(closings.begin(), closings.end());
  return closings;
}

// Gives 0 when the day has no copy, so that adding one in NextKeptStem yields closing 1.
int LastClosing(const std::string& dateKey, const std::vector<std::string>& files,
                const std::string& extension) {
  const std::vector<KeptName> closings = ClosingsOfTheDay(dateKey, files, extension);
  return closings.empty() ? 0 : closings.back().closing;
}

}  // namespace

std::string KeptArchiveFileName(const std::string& stem) {
  return stem + kKeptArchiveExtension;
}

std::string KeptArchiveName(const std::string& stem) {
  return std::string(kArchivesFolder) + "/" + KeptArchiveFileName(stem);
}

std::string NextKeptStem(const std::string& dateKey, const std::vector<std::string>& archives,
                         const std::vector<std::string>& printouts, bool restarted) {
  if (dateKey.empty()) return "";
  const int archived = LastClosing(dateKey, archives, kKeptArchiveExtension);
  const int printed = LastClosing(dateKey, printouts, kKeptCopyExtension);
  // With archives up to closing 2 and printouts up to 1, a restarted closing takes 2 again, and
  // any other takes max(2, 1) + 1 = 3. When both stand at 2, that closing has its paper already
  // and even a restarted one moves on to 3.
  if (restarted && archived > printed) return KeptName{dateKey, archived}.Stem();
  return KeptName{dateKey, std::max(archived, printed) + 1}.Stem();
}

const std::string& KeptCopyStem(Run& run) {
  const std::string day = DateKey(run.params.CurrentDate);
  // The folders are listed once per day closed. Listing them again after this run has stored its
  // archive would count that archive and hand the printout the next number.
  if (run.keptStemDay != day) {
    run.keptStem = NextKeptStem(day, FilesInFolder(run.platform.files, kArchivesFolder),
                                FilesInFolder(run.platform.files, kKeptCopyFolder),
                                run.shared.ChainStatus <= -5);
    run.keptStemDay = day;
  }
  return run.keptStem;
}

std::vector<std::string> FilesInFolder(FileSystem& files, const std::string& folder) {
  std::vector<std::string> names;
  std::filesystem::path path;
  try {
    path = files.HostPath(folder);
  } catch (const DosError&) {
    return names;
  }
  // With the error code, a missing or unreadable folder ends the loop instead of throwing, and the
  // names gathered so far are returned. Subfolders are listed like files, so callers filter by
  // name.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  return names;
}

KeptChoice ChooseKept(const std::string& day, const std::vector<std::string>& files,
                      const std::string& extension) {
  std::string base = day;
  std::optional<int> closing;
  if (const std::size_t dash = day.rfind('-'); dash != std::string::npos) {
    const std::string number = day.substr(dash + 1);
    // Nine digits at most keep std::stoi within an int. The ban on a leading zero refuses "-0" and
    // "-02", so a closing has one spelling.
    const bool digits =
        !number.empty() && number.size() <= 9 && number[0] != '0' &&
        std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return {};
    base = day.substr(0, dash);
    closing = std::stoi(number);
  }
  // The typed text is tried as a date first, then as a date key, which counts only if DateOfKey
  // can turn it back into a date.
  std::string key = DateKey(base);
  if (key.empty() && !DateOfKey(base).empty()) key = base;
  if (key.empty()) return {};
  const std::vector<KeptName> closings = ClosingsOfTheDay(key, files, extension);
  // With closings 1, 2 and 3 kept, "15/03/26" takes 3 and lists 1 and 2 as others. "15/03/26-7"
  // keeps the stem of closing 7 and lists all three. A day with no copies and no number falls to
  // closing 1.
  KeptChoice choice{true, KeptName{key, closing.value_or(1)}.Stem(), {}};
  if (!closing && !closings.empty()) choice.stem = closings.back().Stem();
  for (const KeptName& kept : closings)
    if (kept.Stem() != choice.stem) choice.others.push_back(kept.Stem());
  return choice;
}

std::string KeptChoiceNote(const KeptChoice& choice,
                           const std::function<std::string(const std::string&)>& named) {
  const std::optional<KeptName> taken = ParseKeptStem(choice.stem);
  if (choice.others.empty() || !taken) return "";
  const std::string day = DateOfKey(taken->dateKey);
  bool last = true;
  std::string also;
  for (const std::string& other : choice.others) {
    const std::optional<KeptName> kept = ParseKeptStem(other);
    if (!kept) continue;
    // One later copy is enough to drop "(the last)": taking closing 2 while 3 is also kept makes
    // this false for good.
    last = last && *kept < *taken;
    also += (also.empty() ? "" : ", ") + day + "-" + std::to_string(kept->closing) + " (" +
            named(other) + ")";
  }
  return "taking " + named(choice.stem) + ", closing " + std::to_string(taken->closing) + " of " +
         day + (last ? " (the last)" : "") + "; also kept: " + also;
}

std::string RestoreFolderName(const std::string& stamp, int n) {
  std::string name = std::string(kArchivesFolder) + "/RESTORE-" + stamp;
  if (n > 1) name += "-" + std::to_string(n);
  return name;
}

const std::vector<std::string>& ArchivedBesideTheDataFiles() {
  static const std::vector<std::string> names = {kOldestHistoryFileName};
  return names;
}

bool IsArchivedName(const std::string& name) {
  auto same = [&](const std::string& other) {
    return strcasecmp(name.c_str(), other.c_str()) == 0;
  };
  const auto& besides = ArchivedBesideTheDataFiles();
  // The archive's own name is ruled out even where IsDataFileName accepts it, so that the archive
  // does not take in itself.
  return (IsDataFileName(name) && !same(kSafetyArchiveName)) ||
         std::any_of(besides.begin(), besides.end(), same);
}

}  // namespace fm
