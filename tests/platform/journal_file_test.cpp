#include "platform/posix/journal_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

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

// The next closing on a PC says when the one before it there ended without
// its last line: neither a hand-off nor "nothing done" after its start.
// Other PCs' runs, and one whose process still runs, are not judged.
TEST(JournalFile, AClosingThatEndedWithoutItsLastLineIsNoticedByTheNext) {
  const std::string killed =
      "T1 caixa1 40 start: closing of 15/03/26 (FM_SHARED 0 1 0)\n"
      "T2 caixa1 41 restore refused: no closing stopped in its maintenance\n"
      "T3 caixa1 40 step 27: daily maintenance (archive took 2 s)\n"
      "T4 caixa2 50 start: closing of 15/03/26 (FM_SHARED 0 1 0)\n";
  const std::string saidOfKilled =
      "the previous closing on this PC (process 40, started T1) ended without its last line: it "
      "was killed, or the power cut; its last line was \"step 27: daily maintenance (archive took "
      "2 s)\"";
  struct Case {
    const char* what;
    std::string journal;
    pid_t alive;  // a process still running; 0 for none
    std::string said;
  } cases[] = {
      {"killed in its maintenance", killed, 0, saidOfKilled},
      {"handed off", killed + "T5 caixa1 40 hand-off to ZEDAZO (FM_SHARED 0 1 0)\n", 0, ""},
      {"another PC's run that has not ended",
       killed + "T5 caixa1 40 hand-off to ZEDAZO\n" + "T6 caixa2 51 start: closing of 16/03/26\n",
       0, ""},
      {"still running in another terminal", killed, 40, ""},
      {"not started from the menu",
       "T1 caixa1 40 start: not started from the menu (FM_SHARED 0 0 0), nothing done\n", 0, ""},
      {"a line a power cut left without its end", killed + "T5 caixa1 40 hand-of", 0, saidOfKilled},
      {"no closing at all", "T1 caixa1 41 restore: FMCRAVUL.ARQ from BKP/1260315.ZIP\n", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(UnfinishedRunIn(c.journal, "caixa1", 60, [&](pid_t pid) { return pid == c.alive; }),
              c.said);
  }
  // A process of the same number is this run itself: exec'd again by the
  // menu after it was killed.
  EXPECT_EQ(UnfinishedRunIn(killed, "caixa1", 40, [](pid_t) { return true; }), saidOfKilled);

  // Read from the journal's end and recorded before the new run's lines.
  test::TempDir dir;
  std::filesystem::create_directory(dir.path() / "RELAT");
  std::ofstream(dir.path() / "RELAT" / kJournalName) << std::string(kTailRead, 'x') << "\n"
                                                     << killed;
  JournalFile journal(dir.path() / "RELAT", kJournalLimit, "caixa1");
  journal.NoteUnfinishedRun();
  const auto lines = Lines(dir.path() / "RELAT" / kJournalName);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().ends_with(" caixa1 " + std::to_string(::getpid()) + " " + saidOfKilled))
      << lines.back();
}

// A closing killed whose process nobody has reaped yet (a zombie: its parent
// is gone too, and the machine's first process is slow to reap) has ended
// all the same, and the next run says so.
TEST(JournalFile, AKilledClosingNotYetReapedHasEnded) {
  const pid_t zombie = ::fork();
  ASSERT_GE(zombie, 0);
  if (zombie == 0) ::_exit(0);
  // Ended, and not waited for: the process stays a zombie until reaped.
  for (int i = 0; i < 200; ++i) {
    std::ifstream stat("/proc/" + std::to_string(zombie) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    if (text.find(") Z ") != std::string::npos) break;
    ::usleep(10'000);
  }
  test::TempDir dir;
  std::ofstream(dir.path() / kJournalName)
      << "T1 caixa1 " << zombie << " start: closing of 15/03/26 (FM_SHARED 0 1 0)\n";
  JournalFile journal(dir.path(), kJournalLimit, "caixa1");
  journal.NoteUnfinishedRun();
  const auto lines = Lines(dir.path() / kJournalName);
  ::waitpid(zombie, nullptr, 0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines.back().find("the previous closing on this PC (process " + std::to_string(zombie) +
                              ", started T1) ended without its last line"),
            std::string::npos)
      << lines.back();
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

// Each PC keeps the journal open; another PC's trim puts a new file under
// its name, and the lines written after it go there.
TEST(JournalFile, LinesWrittenAfterAnotherPcTrimmedTheJournalAreKept) {
  test::TempDir dir;
  JournalFile first(dir.path(), 4000, "caixa1");
  JournalFile second(dir.path(), 4000, "caixa2");
  second.Record("caixa2 starts");
  for (int i = 0; i < 200; ++i) first.Record("event " + std::to_string(i));  // trimmed
  second.Record("caixa2 goes on");
  first.Record("caixa1 goes on");
  const auto lines = Lines(dir.path() / kJournalName);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(lines[lines.size() - 2].ends_with(" caixa2 goes on")) << lines[lines.size() - 2];
  EXPECT_TRUE(lines.back().ends_with(" caixa1 goes on")) << lines.back();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "a temporary file of a trim is left";
}

ino_t InodeOf(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Another PC is trimming the journal (it holds the journal's lock): a line
// past the limit is written all the same, and the journal is trimmed only
// once the lock is had, never replaced under the other PC's trim.
TEST(JournalFile, TheJournalIsTrimmedOnlyUnderItsLock) {
  test::TempDir dir;
  const std::filesystem::path path = dir.path() / kJournalName;
  std::ofstream(path) << std::string(1200, 'x') + " another PC's line\n";
  const ino_t before = InodeOf(path);
  const int other = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &lock), 0);
  JournalFile journal(dir.path(), 1000, "caixa1");
  journal.Record("written while another PC trims");
  EXPECT_EQ(InodeOf(path), before) << "replaced under another PC's lock";
  EXPECT_TRUE(Lines(path).back().ends_with(" written while another PC trims"));
  ::close(other);
  journal.Record("written once the lock is had");
  EXPECT_NE(InodeOf(path), before) << "not trimmed";
  EXPECT_LE(std::filesystem::file_size(path), 1000u);
  const auto lines = Lines(path);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with(" written while another PC trims"));
  EXPECT_TRUE(lines[1].ends_with(" written once the lock is had"));
}

// Two PCs write and trim the journal at once: every line stays whole, and
// each PC's lines that are left are its newest, in order, none missing
// between them: a trim drops only the oldest.
TEST(JournalFile, TwoPcsWritingAtOnceKeepEveryLineWholeAndInOrder) {
  test::TempDir dir;
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> writers;
  for (const char* host : {"caixa1", "caixa2"}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      char go;
      ::close(start[1]);
      if (::read(start[0], &go, 1) != 0) _exit(2);  // all start when the pipe closes
      JournalFile journal(dir.path(), 6000, host);
      for (int i = 0; i < 1000; ++i)
        journal.Record(std::string(host) + " line " + std::to_string(i));
      _exit(0);
    }
    writers.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);
  for (pid_t pid : writers) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::regex whole(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d (caixa[12]) \d+ (caixa[12]) line (\d+))");
  std::map<std::string, int> last = {{"caixa1", -1}, {"caixa2", -1}};
  const auto lines = Lines(dir.path() / kJournalName);
  EXPECT_GT(lines.size(), 20u);
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << "a torn line: " << line;
    EXPECT_EQ(m[1], m[2]) << line;
    const int n = std::stoi(m[3]);
    if (last[m[1]] >= 0) {
      EXPECT_EQ(n, last[m[1]] + 1) << "lost before, or out of order: " << line;
    }
    last[m[1]] = n;
  }
  for (const auto& [host, n] : last)
    EXPECT_TRUE(n == -1 || n == 999) << host << "'s newest lines are lost";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "a temporary file of a trim is left";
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
