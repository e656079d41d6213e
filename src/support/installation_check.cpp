/*
 * Facts collected beforehand are handed to the separate checks, and their findings are gathered
 * into one list of labelled lines. ReportInstallation prints that list and folds it into an exit
 * status.
 */
#include "support/installation_check.h"

namespace fm::check {

std::vector<CheckLine> CheckInstallation(const Facts& facts, FileSystem& files) {
  // Worked out before the list because two lines need it: its own, and the write trial in FRENTE,
  // which is tried only when this finding is ok.
  const Finding frontEnd = CheckFrontEndFolder(facts.driveRoot);
  std::vector<CheckLine> lines = {
      {"terminal size", CheckTerminalSize(facts.onTerminal, facts.terminalSize)},
      {"terminal type",
       CheckTerminalType(facts.onTerminal, facts.terminalProblem, facts.term, facts.colours)},
      {"locale", CheckLocale(facts.localeName, facts.localeLoaded, facts.codeset)},
      {"parameter file", CheckParameterFile(facts.dataDir, facts.nameOffset)},
      {"data files", CheckDataFiles(files)},
      {"interrupted maintenance", CheckInterruptedMaintenance(facts.dataDir)},
      {"front end folder", frontEnd},
      {"ZEDAZO", CheckSuiteProgram("ZEDAZO", facts.dataDir, facts.path)},
      {"FMBACKUP", CheckSuiteProgram("FMBACKUP", facts.dataDir, facts.path)},
      {"printer", CheckPrinter(facts.printer, facts.path, facts.cupsQueue)},
      {"disk space", CheckDiskSpace(facts.dataDir, facts.availableBytes)},
      {"file locks", CheckNetworkLocks(facts.mountinfo, facts.dataDir)},
      {"writing in the data directory", TryFileOperations(files, "")},
      {"writing in FRENTE",
       frontEnd.ok() ? TryFileOperations(files, "\\FRENTE\\") : NotChecked("no FRENTE folder")},
      {"exclusive opens", CheckSoleOpens(files, facts.dataFilesNotOurs, facts.mayLeaseAny)},
  };
  for (CheckLine& line : CheckSambaShares(facts.testparm, facts.dataDir))
    lines.push_back(std::move(line));
  return lines;
}

int ReportInstallation(const Facts& facts, FileSystem& files, std::FILE* out) {
  bool allOk = true;
  // The whole list is built before the first line is printed, so a slow check holds back all the
  // output.
  for (const CheckLine& line : CheckInstallation(facts, files)) {
    std::fprintf(out, "%s\n", FormatLine(line).c_str());
    // A line that is not ok turns the status to 1 for good, but the loop goes on so that the later
    // lines are still shown.
    allOk = allOk && line.finding.ok();
  }
  return allOk ? 0 : 1;
}

}  // namespace fm::check
