/*
 * Sorts the names in the data directory into the groups a restore decides on, reading content only
 * for the mark and the parameter file. TakeSurvey collects the links first, then the files, and
 * last takes the movement date from the data file SameName matches. HeldByAnotherPc is a separate
 * probe, run on names from a finished survey.
 */
#include "support/restore_survey.h"

#include <strings.h>

#include <algorithm>

#include "files/archive_names.h"
#include "files/param_file.h"
#include "files/param_record.h"
#include "platform/dos_error.h"

namespace fm::support {

namespace {

// The extension: what follows the last dot.
std::string Extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

bool IsPreviousVersionName(const std::string& name) {
  return strcasecmp(Extension(name).c_str(), "ANT") == 0;
}

// A file the restore answers for, by its name.
bool IsAnswered(const std::string& name) {
  return StaysInOneFolder(name) && IsArchivedName(name);
}

}  // namespace

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

Survey TakeSurvey(FileSystem& files) {
  Survey survey;
  for (const FoundLink& link : files.FindLinks("*"))
    if (IsPreviousVersionName(link.name) || IsAnswered(link.name)) survey.links.push_back(link);
  for (const std::string& name : files.Find("*")) {
    // A name already kept as a link goes into none of the file lists, and its content is not read
    // here.
    if (std::any_of(survey.links.begin(), survey.links.end(),
                    [&](const FoundLink& link) { return link.name == name; }))
      continue;
    survey.files.push_back(name);
    if (IsPreviousVersionName(name)) {
      // The mark has the ANT extension too, so it is tested first and stays out of both lists
      // below.
      if (IsMaintenanceMark(name)) {
        survey.markName = name;
        const std::vector<std::uint8_t> bytes = files.ReadWhole(name);
        survey.mark = MaintenanceMark::Decode(bytes);
      } else if (IsClosingsPreviousVersion(name)) {
        survey.previousVersions.push_back(name);
      } else {
        survey.strays.push_back(name);
      }
    } else if (IsAnswered(name)) {
      survey.dataFiles.push_back(name);
    }
  }
  for (const std::string& name : survey.dataFiles) {
    if (!SameName(name, kParamFileName)) continue;
    const std::vector<std::uint8_t> bytes = files.ReadWhole(name);
    // A shorter file leaves movementDate empty, which SayFound shows as "unknown".
    if (bytes.size() >= ParamRecord::kLength)
      survey.movementDate =
          ParamRecord::Decode(std::span(bytes).first(ParamRecord::kLength)).MovementDate;
  }
  return survey;
}

std::optional<std::string> HeldByAnotherPc(FileSystem& files,
                                           const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    try {
      files.Open(name, 1, ShareMode::Exclusive)->Close();
    } catch (const DosError& e) {
      // Only this error means the file is held; any other goes to the caller instead of passing
      // for a free file.
      if (e.number == dos::kPermissionDenied) return name;
      throw;
    }
  }
  return std::nullopt;
}

}  // namespace fm::support
