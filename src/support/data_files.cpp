/*
 * Checks file lengths against a table of known names and record sizes, without reading any record.
 * CheckDataFiles first collects symbolic links, then looks up each found name through
 * DataFileKindOf and measures the files it knows. Problems are gathered into one text, so a single
 * Finding reports them together. The links must come first, because the file loop skips the names
 * already reported there.
 */
#include "support/data_files.h"

#include <algorithm>

#include "files/archive_names.h"
#include "files/customer_files.h"
#include "files/finparam_files.h"
#include "files/movement_files.h"
#include "files/param_file.h"
#include "files/param_record.h"
#include "files/product_files.h"
#include "files/receivable_files.h"
#include "files/stat_file.h"
#include "platform/dos_error.h"

namespace fm::check {

namespace {

// The code in the names of the agreement and salesperson month files.
constexpr const char* kAnyCode = "#####";

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A '#' in kind stands for exactly one digit, so a code of "#####" needs five digits in the name;
// other characters are compared without regard to ASCII letter case.
bool NameMatches(const std::string& name, const std::string& kind) {
  if (name.size() != kind.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const bool same =
        kind[i] == '#' ? name[i] >= '0' && name[i] <= '9' : Upper(name[i]) == Upper(kind[i]);
    if (!same) return false;
  }
  return true;
}

std::string Bytes(std::int64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

}  // namespace

const std::vector<DataFileKind>& DataFileKinds() {
  // Built once, on the first call, and kept until the program ends, so the pointers DataFileKindOf
  // returns into it stay valid. An empty last text means that a file of length 0 is no problem for
  // that kind.
  static const std::vector<DataFileKind> kinds = [] {
    std::vector<DataFileKind> k = {
        {kParamFileName, ParamRecord::kLength, "nothing to close: no movement date, no shop name"},
        {kStatisticsFileName, kStatRecordLength,
         "the month and year totals would start again from zero"},
        {kFinParamFileName, FinParamRecord::kLength,
         "the financial side's start date would become the day closed"},
        {kFinMonthFileName, FinMonthRecord::kLength, ""},
        // The count sheet draws its products through the index.
        {kProductFileName, ProductRecord::kLength,
         "an empty count sheet, and a month-end would value the stock at zero"},
        {kProductIndexFileName, NumberEntry::kLength, "an empty count sheet"},
        {kDistIndexFileName, NumberEntry::kLength, ""},
        {kProductListFileName, NumberEntry::kLength, ""},
        {kCustomerListFileName, NumberEntry::kLength, ""},
        {kCustomerIndexFileName, NumberEntry::kLength, ""},
        {kSalespersonFileName, kSalespersonRecordLength, ""},
        {SalespersonMonthFileName(kAnyCode), SalespersonMonthRecord::kLength, ""},
        {std::string(kWalkInEntriesBase) + ".ARQ", ReceivableRecord::kLength, ""},
        {kWalkInMovementFileName, ReceivableRecord::kLength, ""},
        {kAgreementsFileName, AgreementRecord::kLength, ""},
        {AgreementFileName(kAnyCode, ".ARQ"), AgreementEntryRecord::kLength, ""},
        {AgreementFileName(kAnyCode, ".AMV"), AgreementEntryRecord::kLength, ""},
        {kEntriesFileName, EntryRecord::kLength, ""},
    };
    for (const MovementGroup& group : kMovementGroups)
      k.push_back({group.fileName, MovementRecord::kLength, ""});
    return k;
  }();
  return kinds;
}

const DataFileKind* DataFileKindOf(const std::string& name) {
  // The first matching row wins, so the table's order would matter if two patterns could match one
  // name.
  for (const DataFileKind& kind : DataFileKinds())
    if (NameMatches(name, kind.name)) return &kind;
  return nullptr;
}

Finding CheckDataFiles(FileSystem& files) {
  std::string problems;
  int count = 0;
  auto add = [&](const std::string& problem) {
    problems += (problems.empty() ? "" : "; ") + problem;
  };
  try {
    std::vector<std::string> links;
    for (const FoundLink& link : files.FindLinks("*")) {
      // Links under names that are not archived are passed over without a report.
      if (!IsArchivedName(link.name)) continue;
      links.push_back(link.name);
      add(link.name + ": a symbolic link" + (link.leadsNowhere ? " to nothing" : "") +
          ", which the closing refuses to run with: put the file itself in its place");
    }
    for (const std::string& name : files.Find("*")) {
      const DataFileKind* kind = DataFileKindOf(name);
      // Names outside the table are ignored, and a reported link is neither measured nor counted.
      if (kind == nullptr || std::find(links.begin(), links.end(), name) != links.end()) continue;
      ++count;
      const std::int64_t length = files.Length(name);
      // With records of 500, a length of 1250 leaves 250 and is reported as bytes past the last
      // whole record, while 300 is less than one record. Length 0 leaves 0, so an empty file needs
      // its own test.
      const std::int64_t extra = length % kind->recordLength;
      std::string problem;
      if (length == 0 && !kind->whenEmpty.empty())
        problem = "empty (" + kind->whenEmpty + ")";
      else if (extra != 0 && length < kind->recordLength)
        problem = Bytes(length) + ", less than one record of " + std::to_string(kind->recordLength);
      else if (extra != 0)
        problem =
            Bytes(extra) + " past its last whole record of " + std::to_string(kind->recordLength);
      if (!problem.empty()) add(name + ": " + problem);
    }
  } catch (const DosError& error) {
    // A DosError replaces what was collected so far: problems already found are not part of this
    // result.
    return Wrong(std::string("the data directory cannot be read: ") + error.what());
  }
  if (!problems.empty()) return Wrong(problems);
  return Ok(std::to_string(count) + " data files, each a whole number of records");
}

}  // namespace fm::check
