// The companion command, run as the technician runs it: in the data
// directory, on the copies the closing kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "errors/error_trap.h"
#include "fixtures/command.h"
#include "fixtures/sample_report.h"
#include "fixtures/test_run.h"
#include "platform/pdf/pdf_renderer.h"
#include "reports/kept_copy.h"
#include "reports/printer_output.h"

namespace fm {
namespace {

namespace fs = std::filesystem;

class FmprintTest : public ::testing::Test {
 protected:
  FmprintTest() {
    // The closing of 15/02/03 prints through the kept copy.
    KeptCopyPrinter kept(t.printer, t.files);
    Platform platform{t.console, kept, t.files, t.archive, t.shell, t.launcher, t.random};
    fm::Run run(platform);
    run.params.CurrentDate = "15/02/03";
    BeginPrintout(run);
    PrinterWrite(run, test::kSampleReport);
    Guard(run, [&] { run.platform.printer.EndOfJob(); });
    printed = t.printer.bytes;
    // Older and newer days, one from a PC that wrote lower case, and files
    // that are not kept printouts.
    test::WriteBytes(t.dataDir / "RELAT" / "0991231.PRN", "DEZEMBRO\r\n\f");
    test::WriteBytes(t.dataDir / "RELAT" / "1030301.prn", "MARCO\r\n\f");
    test::WriteBytes(t.dataDir / "RELAT" / "1030216.TMP", "meia copia");
    test::WriteBytes(t.dataDir / "RELAT" / "NOTAS.PRN", "x");
  }

  // fmprint run in the data directory, standard error with its output.
  test::CommandResult Fmprint(const std::string& arguments, const std::string& printer = "") {
    std::string command = "cd " + test::Quoted(t.dataDir) + " && ";
    if (!printer.empty()) command += "FM_PRINTER=" + test::Quoted(printer) + " ";
    return test::RunCommand(command + FM_FMPRINT_BINARY + " " + arguments + " 2>&1");
  }

  test::TestRun t;
  std::string printed;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(FmprintTest, ListsTheKeptPrintoutsNewestFirst) {
  const auto listing = Fmprint("");
  ASSERT_EQ(listing.status, 0) << listing.out;
  const auto lines = Lines(listing.out);
  ASSERT_EQ(lines.size(), 3u) << listing.out;
  EXPECT_EQ(lines[0], "01/03/03  RELAT/1030301.prn  8 bytes");
  EXPECT_EQ(lines[1], "15/02/03  RELAT/1030215.PRN  " + std::to_string(printed.size()) + " bytes");
  EXPECT_EQ(lines[2], "31/12/99  RELAT/0991231.PRN  11 bytes");
}

TEST_F(FmprintTest, PrintsADayAgainByteForByte) {
  ASSERT_EQ(printed, test::kSampleReport);
  struct Case {
    const char* argument;
    const char* printer;  // FM_PRINTER, under the temporary directory
    std::string expected;
  } cases[] = {
      {"15/02/03", "impressora.prn", test::kSampleReport},
      {"1030215", "impressora.prn", test::kSampleReport},
      {"01/03/03", "impressora.prn", "MARCO\r\n\f"},
      {"15/02/03", "pdf:", RenderPdfBytes(test::kSampleReport)},
  };
  for (const auto& c : cases) {
    const fs::path out = t.temp.path() / "saida";
    fs::remove(out);
    std::string printer = c.printer;
    printer = printer == "pdf:" ? "pdf:" + out.string() : out.string();
    const auto result = Fmprint(c.argument, printer);
    EXPECT_EQ(result.status, 0) << c.argument << " " << c.printer << ": " << result.out;
    EXPECT_TRUE(test::ReadBytes(out) == c.expected) << c.argument << " " << c.printer;
  }
}

TEST_F(FmprintTest, ConvertsToPdfAndShowsTextWithBold) {
  const fs::path pdf = t.temp.path() / "dia.pdf";
  ASSERT_EQ(Fmprint("--pdf " + test::Quoted(pdf) + " 15/02/03").status, 0);
  EXPECT_TRUE(test::ReadBytes(pdf) == RenderPdfBytes(test::kSampleReport));

  const auto text = Fmprint("--text RELAT/1030215.PRN");
  ASSERT_EQ(text.status, 0) << text.out;
  EXPECT_EQ(text.out, "\x1b[1mTOTAL\x1b[0m DO DIA 1.234,56\nVENDAS A VISTA 987,00\n\fPAGINA 2\n");
}

TEST_F(FmprintTest, MissingOrUnreadablePrintoutsAndBadArgumentsFailClearly) {
  fs::create_directory(t.dataDir / "RELAT" / "1030101.PRN");
  struct Case {
    std::string arguments;
    std::string printer;
    int status;
    const char* says;
  } cases[] = {
      {"16/02/03", "", 1, "no printout kept for 16/02/03"},
      {"--pdf x.pdf 1030216", "", 1, "no printout kept for 16/02/03"},
      {"01/01/03", "", 1, "cannot read printout"},
      {"--text nao-existe.prn", "", 1, "cannot read printout nao-existe.prn"},
      {"15/02/03", "pdf:" + (t.temp.path() / "nao" / "x.pdf").string(), 3, "error 24"},
      {"15/02/03", "pdf:", 2, "FM_PRINTER"},
      {"--pdf x.pdf", "", 2, "usage:"},
      {"--sem-opcao", "", 2, "unknown option --sem-opcao"},
  };
  for (const auto& c : cases) {
    const auto result = Fmprint(c.arguments, c.printer);
    EXPECT_EQ(result.status, c.status) << c.arguments << ": " << result.out;
    EXPECT_NE(result.out.find(c.says), std::string::npos) << c.arguments << ": " << result.out;
  }
  EXPECT_EQ(Fmprint("--help").status, 0);
}

}  // namespace
}  // namespace fm
