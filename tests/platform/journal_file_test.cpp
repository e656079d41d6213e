#include "platform/posix/journal_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/test_run.h"

namespace fm::posix {
namespace {

std::vector<std::string> Lines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(JournalFile, OneLinePerEventWithTimeHostAndProcessInUtf8) {
  test::TempDir dir;
  {
    JournalFile journal(dir.path() / "RELAT");
    journal.Record("start: closing of 15/03/26");
    journal.Record("PRODUTO \x87\xC6o");  // "ção" in code page 850
  }
  {
    JournalFile again(dir.path() / "RELAT");  // a later run appends
    again.Record("hand-off to ZEDAZO");
  }
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  const std::string prefix = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d )" + std::string(host) +
                             " " + std::to_string(::getpid()) + " ";
  const auto lines = Lines(dir.path() / "RELAT" / kJournalName);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(prefix + "start: closing of 15/03/26")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(prefix + "PRODUTO \xC3\xA7\xC3\xA3o")))
      << lines[1];
  EXPECT_TRUE(lines[2].ends_with(" hand-off to ZEDAZO")) << lines[2];
}

TEST(JournalFile, AJournalPastItsLimitKeepsItsNewerHalf) {
  test::TempDir dir;
  JournalFile journal(dir.path(), 4000);
  for (int i = 0; i < 200; ++i) journal.Record("event " + std::to_string(i));
  const auto lines = Lines(dir.path() / kJournalName);
  ASSERT_FALSE(lines.empty());
  EXPECT_LE(std::filesystem::file_size(dir.path() / kJournalName), 4000u);
  // Whole lines, the newest last, none lost between the first kept and it.
  EXPECT_TRUE(lines.back().ends_with(" event 199"));
  const int first = std::stoi(lines.front().substr(lines.front().rfind(' ') + 1));
  EXPECT_GT(first, 0);
  EXPECT_EQ(static_cast<int>(lines.size()), 200 - first);
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_TRUE(lines[i].ends_with(" event " + std::to_string(first + static_cast<int>(i))));
}

// A power cut can leave a journal whose end is zeros instead of lines; or a
// single line may outgrow half the limit. Trimmed, it still keeps the line
// just written.
TEST(JournalFile, ATrimmedJournalKeepsTheNewestLineWhateverPrecedesIt) {
  struct Case {
    const char* name;
    std::string before;
    std::int64_t limit;
  } cases[] = {
      {"a tail of zeros", "2026-03-15T22:01:07-03:00 caixa1 4711 start\n" + std::string(3000, '\0'),
       2000},
      {"nothing before, a line longer than the limit", "", 10},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    std::ofstream(dir.path() / kJournalName, std::ios::binary) << c.before;
    JournalFile journal(dir.path(), c.limit);
    journal.Record("restore refused: there is no FMENCMOV.ANT");
    const auto lines = Lines(dir.path() / kJournalName);
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_TRUE(lines.back().ends_with(" restore refused: there is no FMENCMOV.ANT")) << c.name;
    EXPECT_EQ(lines.size(), 1u) << c.name;
  }
}

TEST(JournalFile, AJournalThatCannotBeWrittenIsGivenUpQuietly) {
  test::TempDir dir;
  // The folder's name is taken by a file: nothing can be written there.
  std::ofstream(dir.path() / "RELAT") << "not a folder";
  JournalFile journal(dir.path() / "RELAT");
  EXPECT_NO_THROW(journal.Record("start"));
  EXPECT_NO_THROW(journal.Record("end"));
  std::ifstream in(dir.path() / "RELAT");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "not a folder");
}

}  // namespace
}  // namespace fm::posix
