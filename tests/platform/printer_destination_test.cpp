#include "platform/posix/printer_destination.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "fixtures/command.h"
#include "fixtures/sample_report.h"
#include "fixtures/test_run.h"
#include "platform/dos_error.h"
#include "platform/pdf/pdf_renderer.h"

namespace fm::posix {
namespace {

using Kind = PrinterDestination::Kind;

TEST(ParsePrinterDestination, ReadsTheKindAndItsTarget) {
  struct Case {
    const char* value;
    Kind kind;
    const char* target;
  } cases[] = {
      {"/dev/lp0", Kind::Raw, "/dev/lp0"},
      {"", Kind::Raw, "/dev/lp0"},
      {"|lp -o raw", Kind::Raw, "|lp -o raw"},
      {"|lp -d sala:2", Kind::Raw, "|lp -d sala:2"},
      {"impressora.prn", Kind::Raw, "impressora.prn"},
      {"pdf:/tmp/dia.pdf", Kind::Pdf, "/tmp/dia.pdf"},
      {"pdf:rel/dia.pdf", Kind::Pdf, "rel/dia.pdf"},
      {"pdf:./a:b.pdf", Kind::Pdf, "./a:b.pdf"},
      {"cups:Escritorio", Kind::Cups, "Escritorio"},
      {"cups:", Kind::Cups, ""},
      {"cups-raw:Epson_LX300", Kind::CupsRaw, "Epson_LX300"},
      {"cups-raw:", Kind::CupsRaw, ""},
      // A ':' after a '/', or after anything but a bare word, is part of a path.
      {"./pdf:x", Kind::Raw, "./pdf:x"},
      {"./a:b", Kind::Raw, "./a:b"},
      {"/tmp/x:y", Kind::Raw, "/tmp/x:y"},
      {"relat/dia:1.prn", Kind::Raw, "relat/dia:1.prn"},
      {"../saida:2", Kind::Raw, "../saida:2"},
      {"2026:dia.prn", Kind::Raw, "2026:dia.prn"},
      {"dia 1:a.prn", Kind::Raw, "dia 1:a.prn"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParsePrinterDestination(c.value), (PrinterDestination{c.kind, c.target})) << c.value;
    EXPECT_EQ(PrinterSettingProblem(c.value), "") << c.value;
  }
}

TEST(ParsePrinterDestination, AnUnknownKindOrAPdfWithoutAFileIsRefused) {
  struct Case {
    const char* value;
    const char* says;  // besides the value itself and the accepted forms
  } cases[] = {
      {"bogus:thing", "unknown kind of printer \"bogus:\""},
      {"bogus:", "unknown kind of printer \"bogus:\""},
      {"file:/tmp/x.prn", "unknown kind of printer \"file:\""},
      {"lpt1:", "unknown kind of printer \"lpt1:\""},
      {"cupsx:Q", "unknown kind of printer \"cupsx:\""},
      {"cups_raw:Q", "unknown kind of printer \"cups_raw:\""},
      {"C:/PRN", "unknown kind of printer \"C:\""},
      {"PDF:x", "written in lower case"},
      {"Cups-Raw:Q", "written in lower case"},
      {"pdf:", "names no PDF file"},
  };
  for (const auto& c : cases) {
    const std::string problem = PrinterSettingProblem(c.value);
    EXPECT_NE(problem.find("FM_PRINTER=" + std::string(c.value) + " "), std::string::npos)
        << problem;
    EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
    for (const char* form : {"|COMMAND", "pdf:PATH", "cups:QUEUE", "cups-raw:QUEUE", "/dev/lp0"})
      EXPECT_NE(problem.find(form), std::string::npos) << form << " missing from: " << problem;
    EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
    try {
      ParsePrinterDestination(c.value);
      ADD_FAILURE() << c.value << " was taken for a destination";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), problem);
    }
  }
  // The way to a file with such a name is shown.
  EXPECT_NE(PrinterSettingProblem("bogus:thing").find("./bogus:thing"), std::string::npos);
}

TEST(MakePrinter, ARefusedValueIsAPrinterNotThereAndMakesNoFile) {
  test::TempDir dir;
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  for (const char* value : {"pdf:", "bogus:thing"}) {
    auto printer = MakePrinter(value);
    try {
      printer->Write("x");
      printer->EndOfJob();
      ADD_FAILURE() << value << " printed";
    } catch (const DosError& e) {
      EXPECT_EQ(e.number, dos::kPrinterTimeout) << value;
      EXPECT_NE(std::string(e.what()).find("the forms are"), std::string::npos) << e.what();
    }
  }
  std::filesystem::current_path(here);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line.erase(line.find_last_not_of(" \f") + 1);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The words of a line, one blank between each.
std::string Words(const std::string& line) {
  std::stringstream in(line);
  std::string words;
  for (std::string word; in >> word;) words += (words.empty() ? "" : " ") + word;
  return words;
}

class PdfDestinationTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::filesystem::path pdf = dir.path() / "dia.pdf";
};

TEST_F(PdfDestinationTest, WritesThePagesOnlyWhenTheJobEnds) {
  auto printer = MakePrinter("pdf:" + pdf.string());
  // Written in pieces, as the reports write.
  const std::string& report = test::kSampleReport;
  printer->Write(report.substr(0, 9));
  printer->Write(report.substr(9));
  EXPECT_FALSE(std::filesystem::exists(pdf)) << "a page left before the report was complete";
  printer->EndOfJob();

  const test::CommandResult info = test::RunCommand("pdfinfo " + test::Quoted(pdf));
  ASSERT_EQ(info.status, 0);
  std::smatch pages;
  ASSERT_TRUE(std::regex_search(info.out, pages, std::regex(R"(Pages:\s+(\d+))")));
  EXPECT_EQ(pages[1], std::to_string(test::kSampleReportPages.size()));
  for (std::size_t p = 0; p < test::kSampleReportPages.size(); ++p) {
    const auto text = test::RunCommand("pdftotext -layout -f " + std::to_string(p + 1) + " -l " +
                                       std::to_string(p + 1) + " " + test::Quoted(pdf) + " -");
    ASSERT_EQ(text.status, 0);
    EXPECT_EQ(Lines(text.out), test::kSampleReportPages[p]) << "page " << p + 1;
  }
  // The struck-twice label is set in the bold face.
  EXPECT_NE(test::RunCommand("pdffonts " + test::Quoted(pdf)).out.find("DejaVuSansMono-Bold"),
            std::string::npos);
  // The same document the renderer makes, so any two deliveries agree.
  EXPECT_EQ(test::ReadBytes(pdf), RenderPdfBytes(report));
}

TEST_F(PdfDestinationTest, AReportRowWiderThanThePageLosesNothing) {
  auto printer = MakePrinter("pdf:" + pdf.string());
  printer->Write(test::kWideReportRow);
  printer->EndOfJob();
  const auto text = test::RunCommand("pdftotext -layout " + test::Quoted(pdf) + " -");
  ASSERT_EQ(text.status, 0);
  // Text extraction guesses the width of a run of blanks: the words of each
  // line are what must come back, in order.
  std::vector<std::string> expected;
  for (const auto& line : test::kWideReportRowLines) expected.push_back(Words(line));
  std::vector<std::string> read;
  for (const auto& line : Lines(text.out)) read.push_back(Words(line));
  EXPECT_EQ(read, expected) << text.out;
}

TEST_F(PdfDestinationTest, AFailedEndOfJobKeepsTheWholeReportForTheRetry) {
  const auto folder = dir.path() / "saida";
  const auto target = folder / "dia.pdf";
  auto printer = MakePrinter("pdf:" + target.string());
  printer->Write(test::kSampleReport);
  try {
    printer->EndOfJob();
    FAIL() << "a file in a missing folder was written";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number, dos::kPrinterTimeout);
  }
  std::filesystem::create_directory(folder);
  printer->EndOfJob();
  EXPECT_EQ(test::ReadBytes(target), RenderPdfBytes(test::kSampleReport));
  // Nothing but the document is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);

  // The next job is the next report alone.
  printer->Write("PAGINA UNICA\r\n\f");
  printer->EndOfJob();
  EXPECT_EQ(test::ReadBytes(target), RenderPdfBytes("PAGINA UNICA\r\n\f"));
}

}  // namespace
}  // namespace fm::posix
