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

// Each test starts with one printout kept through KeptCopyPrinter and four files planted by hand
// in RELAT. The first comes by the closing's own printing calls, so the tests read what that
// printer really keeps. fmprint then runs as a separate process and knows only what is on disk.
class FmprintTest : public ::testing::Test {
 protected:
  FmprintTest() {
    // The closing of 15/02/03 prints through the kept copy.
    KeptCopyPrinter kept(t.printer, t.files);
    // A platform of its own whose printer is the keeping one. kept lives only as long as this
    // constructor, so the local run prints through it and t.run does not.
    Platform platform = t.platform.With(kept);
    fm::Run run(platform);
    run.params.CurrentDate = "15/02/03";
    BeginPrintout(run);
    PrinterWrite(run, test::kSampleReport);
    Guard(run, [&] { run.platform.printer.EndOfJob(); });
    // Taken after the job has ended, so it is the whole printout as the printer received it; later
    // tests compare lengths with it.
    printed = t.printer.bytes;
    // Older and newer days, one from a PC that wrote lower case, and files
    // that are not kept printouts.
    test::WriteBytes(t.dataDir / "RELAT" / "0991231.PRN", "DEZEMBRO\r\n\f");
    // Five letters, CR, LF and form feed make the 8 bytes that the listing must show.
    test::WriteBytes(t.dataDir / "RELAT" / "1030301.prn", "MARCO\r\n\f");
    // The key is a valid one, 16/02/03, but the extension is not that of a kept printout. Later
    // tests ask for this very day and must be told that none was kept.
    test::WriteBytes(t.dataDir / "RELAT" / "1030216.TMP", "meia copia");
    test::WriteBytes(t.dataDir / "RELAT" / "NOTAS.PRN", "x");
  }

  // fmprint run in the data directory, standard error with its output.
  test::CommandResult Fmprint(const std::string& arguments, const std::string& printer = "") {
    // RELAT is looked up from the current directory, hence the cd.
    std::string command = "cd " + test::Quoted(t.dataDir) + " && ";
    // Set in front of the command, the variable holds for fmprint alone. With an empty printer it
    // is not set here at all.
    if (!printer.empty()) command += "FM_PRINTER=" + test::Quoted(printer) + " ";
    return test::RunCommand(command + FM_FMPRINT_BINARY + " " + arguments + " 2>&1");
  }

  test::TestRun t;
  std::string printed;
};

// Splits at line feeds. A final line feed adds no empty last element, so the size is the number of
// lines shown.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(FmprintTest, ListsTheKeptPrintoutsNewestFirst) {
  const auto listing = Fmprint("");
  ASSERT_EQ(listing.status, 0) << listing.out;
  // No argument and --list must give the same listing.
  const auto asked = Fmprint("--list");
  EXPECT_EQ(asked.status, 0);
  EXPECT_EQ(asked.out, listing.out);
  const auto lines = Lines(listing.out);
  // The .TMP file and NOTAS.PRN, whose name is no day, must not be counted.
  ASSERT_EQ(lines.size(), 3u) << listing.out;
  EXPECT_EQ(lines[0], "01/03/03  RELAT/1030301.prn  8 bytes");
  EXPECT_EQ(lines[1], "15/02/03  RELAT/1030215.PRN  " + std::to_string(printed.size()) + " bytes");
  // The key's first digit tells the century: 0991231 is 31/12/99 of the 1900s and 1030215 is
  // 15/02/03 of the 2000s. Ordering by the key therefore puts 1999 last, where the two year digits
  // alone would put it first.
  EXPECT_EQ(lines[2], "31/12/99  RELAT/0991231.PRN  11 bytes");
}

// The day of 01/03/03 closed again, and a third time: the list names each
// closing as it is asked for, the day alone prints its last and says which
// it took, and a closing's number prints that one.
TEST_F(FmprintTest, ADayClosedAgainIsListedAndPrintedClosingByClosing) {
  {
    KeptCopyPrinter kept(t.printer, t.files);
    Platform platform = t.platform.With(kept);
    // Each text is a closing with a Run of its own. The day already has 1030301.prn, which counts
    // as the first in spite of its lower case, so these two are kept as -2 and -3.
    for (const char* paper : {"SEGUNDO\r\n\f", "TERCEIRO\r\n\f"}) {
      fm::Run run(platform);
      run.params.CurrentDate = "01/03/03";
      BeginPrintout(run);
      PrinterWrite(run, paper);
      Guard(run, [&] { run.platform.printer.EndOfJob(); });
    }
  }
  const auto lines = Lines(Fmprint("--list").out);
  ASSERT_EQ(lines.size(), 5u);
  // Once a day has several copies each gets its number, the first too, though its file name
  // carries none. The last closing comes first.
  EXPECT_EQ(lines[0], "01/03/03-3  RELAT/1030301-3.PRN  11 bytes");
  EXPECT_EQ(lines[1], "01/03/03-2  RELAT/1030301-2.PRN  10 bytes");
  EXPECT_EQ(lines[2], "01/03/03-1  RELAT/1030301.prn  8 bytes");
  // The only copy of its day stays without a number; two more blanks make up for the missing "-1",
  // so the columns stay in line.
  EXPECT_EQ(lines[3],
            "15/02/03    RELAT/1030215.PRN  " + std::to_string(printed.size()) + " bytes");

  struct Case {
    const char* argument;
    const char* text;  // as --text shows it
    const char* note;  // on standard error
  } cases[] = {
      {"01/03/03", "TERCEIRO",
       "fmprint: taking RELAT/1030301-3.PRN, closing 3 of 01/03/03 (the last); also kept: "
       "01/03/03-1 (RELAT/1030301.PRN), 01/03/03-2 (RELAT/1030301-2.PRN)"},
      {"01/03/03-1", "MARCO", "closing 1 of 01/03/03;"},
      {"1030301-2", "SEGUNDO", "closing 2 of 01/03/03;"},
  };
  for (const auto& c : cases) {
    const auto shown = Fmprint("--text " + std::string(c.argument));
    EXPECT_EQ(shown.status, 0) << c.argument << ": " << shown.out;
    // Standard error is folded into the output, so the printout's text and the note are both
    // looked for in the same string.
    EXPECT_NE(shown.out.find(c.text), std::string::npos) << c.argument << ": " << shown.out;
    EXPECT_NE(shown.out.find(c.note), std::string::npos) << c.argument << ": " << shown.out;
  }
  const auto missing = Fmprint("--text 01/03/03-4");
  EXPECT_EQ(missing.status, 1) << missing.out;
  EXPECT_NE(missing.out.find("no printout kept for 01/03/03-4"), std::string::npos) << missing.out;
}

TEST_F(FmprintTest, PrintsADayAgainByteForByte) {
  // The cases below expect the sample itself, which is right only if the first printing put it on
  // paper unchanged.
  ASSERT_EQ(printed, test::kSampleReport);
  // The first three rows name the same day by date, by key and with --reprint. The fourth finds
  // the file with the lower-case extension. The last two send the day to a PDF file and to a
  // command instead of a plain file.
  struct Case {
    const char* argument;
    const char* printer;  // FM_PRINTER, under the temporary directory
    std::string expected;
  } cases[] = {
      {"15/02/03", "impressora.prn", test::kSampleReport},
      {"1030215", "impressora.prn", test::kSampleReport},
      {"--reprint 15/02/03", "impressora.prn", test::kSampleReport},
      {"01/03/03", "impressora.prn", "MARCO\r\n\f"},
      {"15/02/03", "pdf:", RenderPdfBytes(test::kSampleReport)},
      {"15/02/03", "|", test::kSampleReport},
  };
  for (const auto& c : cases) {
    const fs::path out = t.temp.path() / "saida";
    // The rows share one output path and several expect the same bytes; without the removal, an
    // earlier row's file could pass for the result of a later one.
    fs::remove(out);
    // "pdf:" and "|" stand for the kind of printer only and are completed here with the output
    // path; any other value is replaced by that path.
    std::string printer = c.printer;
    if (printer == "pdf:")
      printer += out.string();
    else if (printer == "|")
      printer += "cat > " + test::Quoted(out);
    else
      printer = out.string();
    const auto result = Fmprint(c.argument, printer);
    EXPECT_EQ(result.status, 0) << c.argument << " " << c.printer << ": " << result.out;
    // Compared inside EXPECT_TRUE, so a mismatch does not pour raw PDF bytes and escape codes into
    // the test log.
    EXPECT_TRUE(test::ReadBytes(out) == c.expected) << c.argument << " " << c.printer;
  }
}

TEST_F(FmprintTest, SaysWhereThePrintoutWentAndWhatTheCommandSaid) {
  // cat takes in the whole printout before echo speaks, so the command's only output is the one
  // line that fmprint must pass on.
  const auto sent =
      Fmprint("15/02/03", "|cat > /dev/null; echo 'request id is Caixa-7 (1 file(s))'");
  ASSERT_EQ(sent.status, 0) << sent.out;
  // The full path is expected although fmprint ran inside the data directory, and the command is
  // shown without its leading "|".
  EXPECT_EQ(Lines(sent.out),
            (std::vector<std::string>{
                "Sent " + (t.dataDir / "RELAT" / "1030215.PRN").string() + " (" +
                    std::to_string(printed.size()) +
                    " bytes) to the printer command \"cat > /dev/null; echo 'request id is "
                    "Caixa-7 (1 file(s))'\".",
                "It said: request id is Caixa-7 (1 file(s))"}));
}

TEST_F(FmprintTest, ConvertsToPdfAndShowsTextWithBold) {
  const fs::path pdf = t.temp.path() / "dia.pdf";
  ASSERT_EQ(Fmprint("--pdf " + test::Quoted(pdf) + " 15/02/03").status, 0);
  // The program and the test each render the report, so this holds only while equal input gives
  // equal PDF bytes.
  EXPECT_TRUE(test::ReadBytes(pdf) == RenderPdfBytes(test::kSampleReport));

  const auto text = Fmprint("--text RELAT/1030215.PRN");
  ASSERT_EQ(text.status, 0) << text.out;
  // TOTAL was struck twice over the same columns and so comes out between the terminal's bold
  // codes, while the rest of the line is plain. The printer reset disappears. The form feed
  // between the pages becomes the separator for page 2, and the one at the end adds none.
  EXPECT_EQ(text.out, "\x1b[1mTOTAL\x1b[0m DO DIA 1.234,56\nVENDAS A VISTA 987,00\n" +
                          PageSeparator(2) + "\nPAGINA 2\n");
  // No form feed reaches the terminal, and no line is wider than the page.
  EXPECT_EQ(text.out.find('\f'), std::string::npos);
}

// The characters of a text without its blanks, in order.
std::string Printed(const std::string& text) {
  // The PDF reader lays out blanks and line ends in its own way, so only the remaining characters
  // can be compared.
  std::string printed;
  for (char ch : text)
    if (ch != ' ' && ch != '\n' && ch != '\r' && ch != '\f') printed += ch;
  return printed;
}

TEST_F(FmprintTest, ARowWiderThanThePageLosesNothingInTextOrPdf) {
  // Outside RELAT and named by no day, so the file is reached by its path.
  test::WriteBytes(t.dataDir / "largo.prn", test::kWideReportRow);
  const auto text = Fmprint("--text largo.prn");
  ASSERT_EQ(text.status, 0) << text.out;
  // The row has 83 characters: 80 stay on the first line and "7 %" goes to the next.
  EXPECT_EQ(Lines(text.out), test::kWideReportRowLines) << text.out;

  const fs::path pdf = t.temp.path() / "largo.pdf";
  ASSERT_EQ(Fmprint("--pdf " + test::Quoted(pdf) + " largo.prn").status, 0);
  const auto read = test::RunCommand("pdftotext -layout " + test::Quoted(pdf) + " -");
  ASSERT_EQ(read.status, 0);
  EXPECT_EQ(Printed(read.out), Printed(test::kWideReportRow)) << read.out;
}

// Two-digit years are 2000-2049 for 00-49 and 1950-1999 for 50-99, as the
// kept copies' keys place them.
TEST_F(FmprintTest, AnImpossibleDateIsAWrongArgument) {
  // The February rows test the choice of century: 00 is 2000 and 48 is 2048, both leap years,
  // while 49 is 2049 and 50 is 1950, which are not. The last two rows give keys: 1260231 is
  // 31/02/26 and must be refused, 1240229 is 29/02/24 and exists.
  struct Case {
    const char* argument;
    bool isDate;
  } cases[] = {
      {"31/02/26", false}, {"30/02/24", false}, {"29/02/26", false}, {"29/02/24", true},
      {"29/02/00", true},  {"29/02/48", true},  {"29/02/49", false}, {"29/02/50", false},
      {"29/02/96", true},  {"28/02/26", true},  {"31/04/26", false}, {"30/04/26", true},
      {"30/12/99", true},  {"00/01/26", false}, {"32/01/26", false}, {"15/13/26", false},
      {"15/00/26", false}, {"1260231", false},  {"1240229", true},
  };
  const std::string printer = (t.temp.path() / "impressora.prn").string();
  for (const auto& c : cases) {
    const auto result = Fmprint(c.argument, printer);
    if (c.isDate) {
      // A day like any other, of which no printout was kept.
      EXPECT_EQ(result.status, 1) << c.argument << ": " << result.out;
      EXPECT_NE(result.out.find("no printout kept for"), std::string::npos) << result.out;
    } else {
      // Status 2 is a wrong argument; status 1, above, is a proper day without a printout.
      EXPECT_EQ(result.status, 2) << c.argument << ": " << result.out;
      EXPECT_TRUE(result.out.starts_with("fmprint: " + std::string(c.argument))) << result.out;
      EXPECT_NE(result.out.find(" is not a date: "), std::string::npos) << result.out;
      // The first line feed is also the last character, so the message is a single line.
      EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << "not one line: " << result.out;
    }
  }
  EXPECT_NE(Fmprint("31/02/26").out.find("the days of February 2026 are 1 to 28"),
            std::string::npos);

  // A copy a closing kept under such a date (its date entry has no
  // calendar) is listed, and found by its date and its key as any other.
  test::WriteBytes(t.dataDir / "RELAT" / "1260431.PRN", "ABRIL\r\n\f");
  // Its key is the highest in RELAT, so it leads the list.
  EXPECT_EQ(Lines(Fmprint("--list").out)[0], "31/04/26  RELAT/1260431.PRN  8 bytes");
  // 31/04/26 was refused in the table above while no copy had that date. Now that one has, the
  // calendar must not keep it from being found.
  for (const char* argument : {"31/04/26", "1260431"}) {
    const auto text = Fmprint(std::string("--text ") + argument);
    EXPECT_EQ(text.status, 0) << argument << ": " << text.out;
    EXPECT_EQ(text.out, "ABRIL\n") << argument;
  }
  const fs::path out = t.temp.path() / "abril.prn";
  EXPECT_EQ(Fmprint("31/04/26", out.string()).status, 0);
  EXPECT_EQ(test::ReadBytes(out), "ABRIL\r\n\f");
}

TEST_F(FmprintTest, MissingOrUnreadablePrintoutsAndBadArgumentsFailClearly) {
  // A directory under a printout's name is there but cannot be read as a file. This works for root
  // too, whom file permissions would not stop.
  fs::create_directory(t.dataDir / "RELAT" / "1030101.PRN");
  // The status tells whose fault it is: 1 for a printout that is missing or unreadable, 2 for
  // wrong arguments or an FM_PRINTER that makes no sense, 3 for a printer that failed.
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
      {"15/02/03", "pdf:", 2, "FM_PRINTER=pdf: names no PDF file"},
      {"15/02/03", "bogus:thing", 2, "FM_PRINTER=bogus:thing names an unknown kind"},
      {"15/02/03", "|", 2, "FM_PRINTER=| names no command"},
      // A printer command that fails is a printer that failed.
      {"15/02/03", "|exit 3", 3, "exited with status 3"},
      {"15/02/03", "|cat > /dev/null; echo 'lp: fila nao existe' >&2; exit 1", 3,
       "exited with status 1: lp: fila nao existe"},
      {"--reprint", "", 2, "--reprint takes one printout"},
      {"--list 15/02/03", "", 2, "--list takes no argument"},
      {"--pdf x.pdf", "", 2, "usage:"},
      {"--sem-opcao", "", 2, "unknown option --sem-opcao"},
  };
  for (const auto& c : cases) {
    const auto result = Fmprint(c.arguments, c.printer);
    EXPECT_EQ(result.status, c.status) << c.arguments << ": " << result.out;
    EXPECT_NE(result.out.find(c.says), std::string::npos) << c.arguments << ": " << result.out;
  }
  // Nothing was made in the data directory for the refused printer.
  EXPECT_FALSE(fs::exists(t.dataDir / "bogus:thing"));
}

}  // namespace
}  // namespace fm
