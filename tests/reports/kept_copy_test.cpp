/*
 * Checks the copy of each printout that is kept as a file in the RELAT folder under the data
 * folder. KeptCopyPrinter stands between the run and the printer: it passes the writes on,
 * collects what the printer took, and gives the copy its dated name only when EndOfJob succeeds.
 * BeginPrintout therefore comes first in a job and EndOfJob last. A copy that cannot be kept
 * changes the status line but does not stop the printing.
 */
#include "reports/kept_copy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "errors/error_trap.h"
#include "fixtures/command.h"
#include "fixtures/test_run.h"
#include "hand_off.h"
#include "platform/dos_error.h"
#include "reports/printer_output.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace fm {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  // The directory order is unspecified, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

// A closing's printer as the program builds it: the fake printer behind the
// kept copy, whose loss is shown on the status line.
class KeptCopyTest : public ::testing::Test {
 protected:
  KeptCopyTest() {
    // The date gives the copy its name: 15/02/03 becomes 1030215, a 1 followed by year, month and
    // day.
    run.params.CurrentDate = "15/02/03";
    kept.OnCopyLost([this] { SetStatus(run, kCopyLostMessage); });
    SetStatus(run, "Imprimindo...");
  }

  // One closing's printout of the day CurrentDate.
  void PrintDay(const std::string& line) {
    BeginPrintout(run);
    PrintText(run, line);
    LineEnd(run);
    FormFeed(run);
    // EndOfJob can fail like a write, so it runs under Guard, which shows the error and calls the
    // lambda again after a key; Esc leaves with HandOff instead.
    Guard(run, [&] { run.platform.printer.EndOfJob(); });
  }

  fs::path Relat() const { return t.dataDir / "RELAT"; }
  std::string Copy(const char* name = "1030215.PRN") const {
    return test::ReadBytes(Relat() / name);
  }
  std::string Status() const { return t.console.Screen().RowText(kStatusRow, 9, 79); }

  test::TestRun t;
  // The order of these members matters: the wrapped printer needs the object above it, the
  // platform is built on the wrapped printer, and the run on that platform.
  KeptCopyPrinter kept{t.printer, t.files};
  Platform platform = t.platform.With(kept);
  fm::Run run{platform};
};

TEST_F(KeptCopyTest, CopyIsEveryByteThePrinterTookOnceEvenAcrossARetry) {
  // Write 1 is the text, so the line end fails and is sent twice; the copy must hold it once, and
  // the single file name below shows that no working file is left behind.
  t.printer.FailWrite(2, dos::kOutOfPaper);  // the line end after the text
  t.console.Wait(1).Type("x");
  PrintDay("TOTAL DO DIA 1.234,56");
  ASSERT_EQ(t.printer.failures, 1);
  EXPECT_EQ(t.printer.bytes, "TOTAL DO DIA 1.234,56\r\n\f");
  EXPECT_EQ(Copy(), t.printer.bytes);
  EXPECT_EQ(FilesIn(Relat()), std::vector<std::string>{"1030215.PRN"});
  EXPECT_EQ(t.printer.jobName, "1030215");
}

TEST_F(KeptCopyTest, SameDayAgainReplacesTheCopyOnlyWhenItsJobEnds) {
  PrintDay("PRIMEIRA IMPRESSAO DO DIA");
  const std::string first = t.printer.bytes;
  t.printer.bytes.clear();

  BeginPrintout(run);
  PrintText(run, "SEGUNDA");
  LineEnd(run);
  // The job has not ended, so the name still belongs to the first printout.
  EXPECT_EQ(Copy(), first) << "a half copy replaced the good one";
  FormFeed(run);
  Guard(run, [&] { run.platform.printer.EndOfJob(); });
  EXPECT_EQ(Copy(), "SEGUNDA\r\n\f");

  // Another day keeps its own copy beside it.
  run.params.CurrentDate = "01/03/03";
  PrintDay("MARCO");
  EXPECT_EQ(FilesIn(Relat()), (std::vector<std::string>{"1030215.PRN", "1030301.PRN"}));
  EXPECT_EQ(Copy(), "SEGUNDA\r\n\f");
  EXPECT_EQ(Copy("1030301.PRN"), "MARCO\r\n\f");
}

// The day's copy written by another PC (the day closed before) stays; the
// closing that closes it again keeps its own beside it.
TEST_F(KeptCopyTest, ALowerCaseFolderAndCopyFromAnotherPcAreTheOnesUsed) {
  fs::create_directory(t.dataDir / "relat");
  test::WriteBytes(t.dataDir / "relat" / "1030215.prn", "VELHA");
  PrintDay("NOVA");
  // Holds only where the file system tells upper from lower case; elsewhere RELAT would find
  // relat.
  EXPECT_FALSE(fs::exists(Relat()));
  // The new copy gets -2 because the existing file did not come from this printer object. In the
  // sorted list '-' comes before '.', so it stands first.
  EXPECT_EQ(FilesIn(t.dataDir / "relat"),
            (std::vector<std::string>{"1030215-2.PRN", "1030215.prn"}));
  EXPECT_EQ(test::ReadBytes(t.dataDir / "relat" / "1030215.prn"), "VELHA");
  EXPECT_EQ(test::ReadBytes(t.dataDir / "relat" / "1030215-2.PRN"), "NOVA\r\n\f");
}

TEST_F(KeptCopyTest, CopyThatCannotBeKeptIsShownAndThePrintoutGoesOn) {
  test::WriteBytes(Relat(), "a file where the folder should be");
  PrintDay("TOTAL DO DIA");
  EXPECT_EQ(t.printer.bytes, "TOTAL DO DIA\r\n\f");
  EXPECT_EQ(t.printer.jobs, 1);
  EXPECT_EQ(Status(),
            kCopyLostMessage + std::string(71 - std::string(kCopyLostMessage).size(), ' '));
  EXPECT_TRUE(t.console.snapshots.empty()) << "the closing waited for a key";
}

TEST_F(KeptCopyTest, DayWithoutADateKeyKeepsNoCopyAndSaysSo) {
  // The year has one digit, so no name can be built from the date, and not even the folder is
  // made.
  run.params.CurrentDate = "15/02/3";
  PrintDay("TOTAL DO DIA");
  EXPECT_EQ(t.printer.bytes, "TOTAL DO DIA\r\n\f");
  EXPECT_EQ(run.screen.StatusText, kCopyLostMessage);
  EXPECT_FALSE(fs::exists(Relat()));
}

TEST(KeptCopy, FailedEndOfJobGivesTheCopyItsNameOnlyWhenTheRetrySucceeds) {
  struct Case {
    const char* name;
    std::string answer;             // to "Impressora desconectada"
    std::vector<std::string> kept;  // RELAT afterwards: the earlier closing's beside this one's
  } cases[] = {
      {"retried", "x", {"1030215-2.PRN", "1030215.PRN"}},
      {"abandoned", FakeConsole::kEsc, {"1030215.PRN"}},
  };
  for (const auto& c : cases) {
    test::TestRun t;
    fs::create_directory(t.dataDir / "RELAT");
    test::WriteBytes(t.dataDir / "RELAT" / "1030215.PRN", "VELHA");
    t.printer.FailEndOfJob(dos::kPrinterTimeout);
    t.console.Wait(1).Key(c.answer);
    bool handedOff = false;
    {
      // The enclosing block ends the life of the wrapped printer before RELAT is listed, so a file
      // left over by an abandoned job would be found.
      KeptCopyPrinter kept(t.printer, t.files);
      Platform platform = t.platform.With(kept);
      fm::Run run(platform);
      run.params.CurrentDate = "15/02/03";
      BeginPrintout(run);
      PrintText(run, "NOVA");
      LineEnd(run);
      FormFeed(run);
      try {
        Guard(run, [&] { run.platform.printer.EndOfJob(); });
      } catch (const HandOff&) {
        handedOff = true;
      }
    }
    EXPECT_EQ(handedOff, c.answer == FakeConsole::kEsc) << c.name;
    EXPECT_EQ(FilesIn(t.dataDir / "RELAT"), c.kept) << c.name;
    EXPECT_EQ(test::ReadBytes(t.dataDir / "RELAT" / "1030215.PRN"), "VELHA") << c.name;
    if (!handedOff) {
      EXPECT_EQ(test::ReadBytes(t.dataDir / "RELAT" / "1030215-2.PRN"), "NOVA\r\n\f") << c.name;
    }
  }
}

}  // namespace
}  // namespace fm
