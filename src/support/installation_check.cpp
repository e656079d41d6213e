#include "support/installation_check.h"

namespace fm::check {

std::vector<CheckLine> CheckInstallation(const Facts& facts) {
  return {
      {"terminal size", CheckTerminalSize(facts.onTerminal, facts.terminalSize)},
      {"terminal type",
       CheckTerminalType(facts.onTerminal, facts.terminalProblem, facts.term, facts.colours)},
      {"locale", CheckLocale(facts.localeName, facts.localeLoaded, facts.codeset)},
      {"parameter file", CheckParameterFile(facts.dataDir, facts.nameOffset)},
      {"interrupted maintenance", CheckInterruptedMaintenance(facts.dataDir)},
      {"front end folder", CheckFrontEndFolder(facts.driveRoot)},
      {"ZEDAZO", CheckSuiteProgram("ZEDAZO", facts.dataDir, facts.path)},
      {"FMBACKUP", CheckSuiteProgram("FMBACKUP", facts.dataDir, facts.path)},
      {"printer", CheckPrinter(facts.printer, facts.path, facts.cupsQueue, facts.printerProblem)},
      {"disk space", CheckDiskSpace(facts.dataDir, facts.availableBytes)},
      {"file locks", CheckNetworkLocks(facts.mountinfo, facts.dataDir)},
  };
}

int ReportInstallation(const Facts& facts, std::FILE* out) {
  bool allOk = true;
  for (const CheckLine& line : CheckInstallation(facts)) {
    std::fprintf(out, "%s\n", FormatLine(line).c_str());
    allOk = allOk && line.finding.ok();
  }
  return allOk ? 0 : 1;
}

}  // namespace fm::check
