/*
 * Checks the printers that MakePrinter builds from a destination string: refused values, and
 * "pdf:" followed by a file path. The PDF tests write report text, end the job, then examine the
 * resulting file in two ways. Poppler's command-line tools read back its pages and text, and a
 * byte comparison sets it against RenderPdfBytes for the same input. Lines and Words reduce
 * extracted text to a form that can be compared, since layout extraction pads with blanks and form
 * feeds.
 */
#include "platform/posix/real_printer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "fixtures/command.h"
#include "fixtures/sample_report.h"
#include "fixtures/test_run.h"
#include "platform/dos_error.h"
#include "platform/pdf/pdf_renderer.h"

namespace fm::posix {
namespace {

// The working directory moves into an empty folder so that a file made under a relative name such
// as "bogus:thing" would show up there. MakePrinter is called outside the try, so a refused value
// has to surface from Write or EndOfJob, not from construction.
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
    // On a line of only blanks and form feeds the search gives npos, and npos + 1 wraps to 0, so
    // the whole line is erased and then skipped.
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
  // Initialised from dir, so it must stay declared after it.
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
  // The matches point into info.out, which therefore has to outlive pages.
  ASSERT_TRUE(std::regex_search(info.out, pages, std::regex(R"(Pages:\s+(\d+))")));
  EXPECT_EQ(pages[1], std::to_string(test::kSampleReportPages.size()));
  for (std::size_t p = 0; p < test::kSampleReportPages.size(); ++p) {
    // pdftotext counts pages from 1: p = 0 asks for "-f 1 -l 1", the first page alone, and the
    // final "-" sends the text to standard output.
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
  // line are what must come back, in order. The row is one printed line.
  std::vector<std::string> expected;
  // Splitting at '\n' leaves any '\r' on the line; Words drops it as white space.
  std::stringstream printed(test::kWideReportRow);
  for (std::string line; std::getline(printed, line, '\n');)
    if (!Words(line).empty()) expected.push_back(Words(line));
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
  // Nothing is written again before this call, so the bytes compared below can come only from the
  // report the printer kept.
  printer->EndOfJob();
  EXPECT_EQ(test::ReadBytes(target), RenderPdfBytes(test::kSampleReport));
  // Nothing but the document is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);

  // The next job is the next report alone.
  printer->Write("PAGINA UNICA\r\n\f");
  printer->EndOfJob();
  // Equality with the short report alone shows that the finished job was let go and that the
  // earlier file was replaced, not added to.
  EXPECT_EQ(test::ReadBytes(target), RenderPdfBytes("PAGINA UNICA\r\n\f"));
}

}  // namespace
}  // namespace fm::posix
