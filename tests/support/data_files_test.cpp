/*
 * Writes sets of files into a temporary directory and checks the verdict and the text that
 * CheckDataFiles gives for them. The table test starts from a set of sound files, lets each case
 * add or replace some of them, and compares the start of the finding. The link test puts symbolic
 * links under such names and compares the whole text.
 */
#include "support/data_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <utility>
#include <vector>

#include "fixtures/test_run.h"
#include "platform/posix/posix_file_system.h"

namespace fm::check {
namespace {

namespace fs = std::filesystem;

struct DataFilesCase {
  const char* what;
  std::vector<std::pair<std::string, std::size_t>> files;  // name, length
  Verdict verdict;
  std::string says;
};

TEST(DataFiles, TornAndEmptiedFilesAreNamedWithTheirExtraBytes) {
  // Whole files of many kinds, in any letter case, beside files that are no
  // data file: every case adds its own.
  const std::vector<std::pair<std::string, std::size_t>> whole = {
      {"FMPARAM.ARQ", 500}, {"FMESTAT.ARQ", 14 * 16},   {"fm00019.arq", 2 * 28},
      {"FM00027.AMV", 0},   {"FM00019V.ARQ", 31 * 320}, {"FMVVISTA.AMV", 0},
      {"FMCRAVUL.ARQ", 0},  {"FMConv.arq", 3 * 133},    {"FMENCMOV.BKP", 7},
      {"NOTAS.TXT", 3},     {"FM0001X.ARQ", 3},         {"FMCRAVUL.ANT", 5},
  };
  // Torn lengths are whole records plus a rest: 3 * 23 + 5 is three receivables records and 5
  // bytes, and 41 is two records of 20 and 1 byte. The last case replaces FMConv.arq and adds two
  // new names, so eight data files become ten.
  const DataFilesCase cases[] = {
      {"every file whole", {}, Verdict::kOk, "8 data files, each a whole number of records"},
      {"a receivables file with a last record cut short",
       {{"FMCRAVUL.ARQ", 3 * 23 + 5}},
       Verdict::kWrong,
       "FMCRAVUL.ARQ: 5 bytes past its last whole record of 23"},
      {"an entries file one byte long past its record, named as on the disk",
       {{"fmentrad.amv", 13 + 1}},
       Verdict::kWrong,
       "fmentrad.amv: 1 byte past its last whole record of 13"},
      {"a salesperson month file shorter than one record",
       {{"FM00035V.ARQ", 100}},
       Verdict::kWrong,
       "FM00035V.ARQ: 100 bytes, less than one record of 320"},
      {"the statistics emptied",
       {{"FMESTAT.ARQ", 0}},
       Verdict::kWrong,
       "FMESTAT.ARQ: empty (the month and year totals would start again from zero)"},
      {"every problem on the one line, in name order",
       {{"FMPARFIN.ARQ", 0}, {"FMPROD.ARQ", 0}, {"FMPRODIX.ARQ", 0}, {"FMTRANS.AMV", 41}},
       Verdict::kWrong,
       "FMPARFIN.ARQ: empty (the financial side's start date would become the day closed); "
       "FMPROD.ARQ: empty (an empty count sheet, and a month-end would value the stock at "
       "zero); FMPRODIX.ARQ: empty (an empty count sheet); FMTRANS.AMV: 1 byte past its last "
       "whole record of 20"},
      {"empty files that are normal: no agreements, no movement, no month yet",
       {{"FMConv.arq", 0}, {"FMFINMES.ARQ", 0}, {"FMENTRAD.AMV", 0}},
       Verdict::kOk,
       "10 data files"},
  };
  for (const DataFilesCase& c : cases) {
    test::TempDir temp;
    std::vector<std::pair<std::string, std::size_t>> files = whole;
    for (const auto& file : c.files) {
      // A case's file of a name already there takes its place.
      std::erase_if(files, [&](const auto& f) { return f.first == file.first; });
      files.push_back(file);
    }
    for (const auto& [name, length] : files)
      std::ofstream(temp.path() / name, std::ios::binary) << std::string(length, '\x01');
    posix::PosixFileSystem fileSystem(temp.path(), temp.path());
    const Finding finding = CheckDataFiles(fileSystem);
    EXPECT_EQ(finding.verdict, c.verdict) << c.what << ": " << finding.text;
    // Position 0 means the finding has to begin with the expected text; what follows it is left
    // open.
    EXPECT_EQ(finding.text.find(c.says), 0u) << c.what << ": " << finding.text;
  }
}

// A symbolic link in a data file's place is named, whatever it leads to; one
// under another name is none of the check's business.
TEST(DataFiles, ASymbolicLinkInADataFilesPlaceIsNamed) {
  test::TempDir temp;
  std::ofstream(temp.path() / "FMPARAM.ARQ", std::ios::binary) << std::string(500, 'p');
  std::ofstream(temp.path() / "NOTAS.TXT") << "n";
  // This link leads to a file that is sound in its own place and still has to be named, like the
  // next one, which leads nowhere. LEIAME.TXT is not a data file's name, so its link must not
  // appear.
  fs::create_symlink("FMPARAM.ARQ", temp.path() / "FMCRAVUL.ARQ");
  fs::create_symlink("NADA", temp.path() / "fmhistum.xxx");
  fs::create_symlink("NOTAS.TXT", temp.path() / "LEIAME.TXT");
  posix::PosixFileSystem fileSystem(temp.path(), temp.path());
  const Finding finding = CheckDataFiles(fileSystem);
  EXPECT_EQ(finding.verdict, Verdict::kWrong);
  EXPECT_EQ(finding.text,
            "FMCRAVUL.ARQ: a symbolic link, which the closing refuses to run with: put the file "
            "itself in its place; fmhistum.xxx: a symbolic link to nothing, which the closing "
            "refuses to run with: put the file itself in its place");
}

}  // namespace
}  // namespace fm::check
