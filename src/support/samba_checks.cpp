/*
 * Checks two things the closing depends on: that the Samba shares serving the data directory have
 * the locking settings it needs, and that a lease can reveal another program's open of a data
 * file. CheckSambaShares works on testparm's text alone, which Sections turns into maps, Holds
 * narrows to the shares concerned and kSettings judges. CheckSoleOpens tries the real thing on a
 * trial file. Both report findings as Ok, Wrong or NotChecked and change no setting.
 */
#include "support/samba_checks.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>

#include "platform/dos_error.h"

namespace fm::check {

namespace fs = std::filesystem;

namespace {

// Parameter names and values as testparm prints them; names compared
// without regard to case and blanks, as Samba does.
std::string Folded(const std::string& text) {
  std::string folded;
  for (char c : text)
    if (c != ' ' && c != '\t')
      folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

using Section = std::map<std::string, std::string>;  // folded name -> value

// Splits at the first equals sign, so "path = /srv/a=b" is stored as "path" with the value
// "/srv/a=b". Lines before the first section header are dropped, and a name given twice in a
// section keeps its last value. Section names stay as printed, since the messages show them.
std::vector<std::pair<std::string, Section>> Sections(const std::string& testparm) {
  std::vector<std::pair<std::string, Section>> sections;
  std::istringstream lines(testparm);
  for (std::string line; std::getline(lines, line);) {
    const std::string text = Trimmed(line);
    if (text.empty() || text[0] == '#' || text[0] == ';') continue;
    if (text.front() == '[' && text.back() == ']') {
      sections.push_back({text.substr(1, text.size() - 2), {}});
      continue;
    }
    const auto equals = text.find('=');
    if (sections.empty() || equals == std::string::npos) continue;
    sections.back().second[Folded(text.substr(0, equals))] = Trimmed(text.substr(equals + 1));
  }
  return sections;
}

// Gives nullopt for a word that is neither yes nor no, such as "Auto"; that equals neither true
// nor false, so the setting fails whichever value is wanted.
std::optional<bool> Boolean(const std::string& value) {
  const std::string v = Folded(value);
  if (v == "yes" || v == "true" || v == "1") return true;
  if (v == "no" || v == "false" || v == "0") return false;
  return std::nullopt;
}

// Compares whole path components, not characters: /srv/fm holds /srv/fm/data but not /srv/fm2. The
// share's links are resolved here, so dir must come already resolved, as CheckSambaShares passes
// it.
bool Holds(const fs::path& sharePath, const fs::path& dir) {
  std::error_code ec;
  const fs::path share = fs::weakly_canonical(sharePath, ec);
  if (ec) return false;
  auto s = share.begin();
  auto d = dir.begin();
  for (; s != share.end(); ++s, ++d) {
    if (s->empty()) continue;  // a trailing separator
    if (d == dir.end() || *s != *d) return false;
  }
  return true;
}

// The settings, each with the value it must have, what goes wrong else, and
// Samba's own default (4.17) for a text that says nothing of it.
struct Setting {
  const char* name;
  bool wanted;
  const char* otherwise;
  const char* byDefault;
};
constexpr Setting kSettings[] = {
    {"posix locking", true,
     "neither the PCs through the share nor the closing see the other's locks", "Yes"},
    {"strict locking", true,
     "a PC holding a batch oplock may write into records the closing holds locked", "Auto"},
    {"kernel share modes", false, "every open of a PC through the share fails on this machine",
     "No"},
};

}  // namespace

std::vector<CheckLine> CheckSambaShares(const std::optional<std::string>& testparm,
                                        const fs::path& dataDir) {
  if (!testparm) return {{"Samba share", NotChecked("no Samba on this machine (no testparm)")}};
  std::error_code ec;
  fs::path dir = fs::weakly_canonical(fs::absolute(dataDir, ec), ec);
  if (ec) dir = dataDir;
  const auto sections = Sections(*testparm);
  const auto global = std::find_if(sections.begin(), sections.end(),
                                   [](const auto& s) { return Folded(s.first) == "global"; });
  std::vector<CheckLine> lines;
  for (const auto& [name, section] : sections) {
    const auto path = section.find("path");
    // Samba fills in a % variable for each connection, so such a path cannot be compared with one
    // directory and the share is passed over.
    if (Folded(name) == "global" || path == section.end() || path->second.empty() ||
        path->second.find('%') != std::string::npos || !Holds(path->second, dir))
      continue;
    for (const Setting& setting : kSettings) {
      // The share's own value wins, then the one in [global], then the default. With strict
      // locking set nowhere the value is "Auto", which is reported as wrong.
      std::string value = setting.byDefault;
      if (auto own = section.find(Folded(setting.name)); own != section.end())
        value = own->second;
      else if (global != sections.end())
        if (auto inherited = global->second.find(Folded(setting.name));
            inherited != global->second.end())
          value = inherited->second;
      const std::string subject = "Samba [" + name + "] " + setting.name;
      const std::string wanted = setting.wanted ? "yes" : "no";
      if (Boolean(value) == setting.wanted) {
        lines.push_back({subject, Ok(value)});
        continue;
      }
      lines.push_back({subject, Wrong(value + ": " + setting.otherwise + "; set \"" + setting.name +
                                      " = " + wanted + "\" in [" + name + "] of smb.conf")});
    }
  }
  // Each share that serves the directory adds a line per setting, so no lines means no such share
  // was found.
  if (lines.empty())
    lines.push_back({"Samba share", NotChecked("no Samba share serves " + dir.string())});
  return lines;
}

Finding CheckSoleOpens(FileSystem& files, const std::vector<std::string>& notOurs,
                       bool mayLeaseAny) {
  constexpr const char* kTrial = "FMCHECK.$$2";
  std::string why;
  try {
    std::unique_ptr<RecordFile> trial = files.Open(kTrial, 1, ShareMode::Exclusive);
    // An empty answer means the lease worked; otherwise it is the reason, which goes into the
    // message.
    why = trial->SoleOpenUnproved();
    trial->Close();
    files.Delete(kTrial);
  } catch (const DosError& error) {
    return NotChecked(std::string("cannot try a lease on ") + kTrial + ": " + error.what());
  }
  const std::string unseen =
      "a DOS or Windows PC's open of a data file through the file server "
      "is not seen, and the closing could rebuild a file it writes to";
  // Tested before ownership: where no lease works at all, who owns the files makes no difference.
  if (!why.empty())
    return Wrong("no lease here (" + why + "): " + unseen +
                 "; run the closing on the machine whose disk holds the data directory");
  // The trial file is this process's own, so its success proves nothing for files of other users:
  // Linux grants a lease only to the file's owner or to a process with CAP_LEASE.
  if (!notOurs.empty() && !mayLeaseAny) {
    std::string names;
    // At most three names are listed: five files give the first three "and 2 more".
    for (std::size_t i = 0; i < notOurs.size() && i < 3; ++i)
      names += (i == 0 ? "" : ", ") + notOurs[i];
    if (notOurs.size() > 3) names += " and " + std::to_string(notOurs.size() - 3) + " more";
    return Wrong("owned by another user, without the right to lease them: " + names +
                 "; for them " + unseen +
                 "; run the closing as their owner, set \"force user\" to that user on the share, "
                 "or give fmencmov the right to lease (setcap cap_lease+ep)");
  }
  return Ok(
      "leases: a PC's open of a data file, through the file server or on this machine, "
      "is seen");
}

}  // namespace fm::check
