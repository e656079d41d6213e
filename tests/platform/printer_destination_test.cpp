#include "platform/printer_destination.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "fixtures/command.h"

namespace fm {
namespace {

using Kind = PrinterKind;

TEST(ParsePrinterDestination, ReadsTheKindAndItsTarget) {
  struct Case {
    const char* value;
    Kind kind;
    const char* target;
  } cases[] = {
      {"/dev/lp0", Kind::Path, "/dev/lp0"},
      {"", Kind::Path, "/dev/lp0"},
      {"|lp -o raw", Kind::Command, "lp -o raw"},
      {"|lp -d sala:2", Kind::Command, "lp -d sala:2"},
      {"| lp", Kind::Command, " lp"},
      {"|pdf:x", Kind::Command, "pdf:x"},
      {"impressora.prn", Kind::Path, "impressora.prn"},
      {"pdf:/tmp/dia.pdf", Kind::Pdf, "/tmp/dia.pdf"},
      {"pdf:rel/dia.pdf", Kind::Pdf, "rel/dia.pdf"},
      {"pdf:./a:b.pdf", Kind::Pdf, "./a:b.pdf"},
      {"cups:Escritorio", Kind::Cups, "Escritorio"},
      {"cups:", Kind::Cups, ""},
      {"cups-raw:Epson_LX300", Kind::CupsRaw, "Epson_LX300"},
      {"cups-raw:", Kind::CupsRaw, ""},
      // A ':' after a '/', or after anything but a bare word, is part of a path.
      {"./pdf:x", Kind::Path, "./pdf:x"},
      {"./a:b", Kind::Path, "./a:b"},
      {"/tmp/x:y", Kind::Path, "/tmp/x:y"},
      {"relat/dia:1.prn", Kind::Path, "relat/dia:1.prn"},
      {"../saida:2", Kind::Path, "../saida:2"},
      {"2026:dia.prn", Kind::Path, "2026:dia.prn"},
      {"dia 1:a.prn", Kind::Path, "dia 1:a.prn"},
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
      {"|", "names no command"},
      {"| \t", "names no command"},
  };
  for (const auto& c : cases) {
    const std::string problem = PrinterSettingProblem(c.value);
    EXPECT_NE(problem.find("FM_PRINTER=" + std::string(c.value) + " "), std::string::npos)
        << problem;
    EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
    for (const char* form :
         {"PATH", "|COMMAND", "pdf:PATH", "cups:QUEUE", "cups-raw:QUEUE", "/dev/lp0"})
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

TEST(SpoolerQueueOfCommand, ReadsThePlainLpAndLprLines) {
  struct Case {
    const char* command;
    std::optional<std::string> queue;
  } cases[] = {
      {"lp -d nosuchqueue -o raw", "nosuchqueue"},
      {"lp -o raw -dCaixa", "Caixa"},
      {"  /usr/bin/lp   -d Caixa  ", "Caixa"},
      {"lp -d A -d B", "B"},  // as lp takes it: the last one
      {"lp -o raw", ""},      // the default queue
      {"lp -o media=A4 -n 2", ""},
      {"lpr -P Epson -l", "Epson"},
      {"lpr -PEpson", "Epson"},
      {"lpr -h", ""},                                 // lpr's -h leaves out the banner
      {"lp -P 1-2", ""},                              // lp's -P is a page list
      {"lp -h servidor:631 -d Caixa", std::nullopt},  // another print server
      {"lpr -H servidor -P Epson", std::nullopt},
      {"lp -d", std::nullopt},
      {"lp -d \"Caixa 2\"", std::nullopt},  // the shell would join the words
      {"lp -d $FILA", std::nullopt},
      {"lp -d Caixa; echo feito", std::nullopt},
      {"lp -d Caixa > /dev/null", std::nullopt},
      {"LPDEST=Caixa lp", std::nullopt},
      {"cat > /dev/usb/lp0", std::nullopt},
      {"lpq", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SpoolerQueueOfCommand(c.command), c.queue) << c.command;
}

// The forms each document lists for FM_PRINTER, in its order.
std::vector<std::string> Forms(const std::vector<std::string>& lines, const std::regex& form) {
  std::vector<std::string> forms;
  std::smatch match;
  for (const std::string& line : lines)
    if (std::regex_search(line, match, form)) forms.push_back(match[1]);
  return forms;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines from the first that matches `start` up to the first after it
// that matches `end`.
std::vector<std::string> Section(const std::vector<std::string>& lines, const std::regex& start,
                                 const std::regex& end) {
  std::vector<std::string> section;
  bool in = false;
  for (const std::string& line : lines) {
    if (in && std::regex_search(line, end)) break;
    if (in) section.push_back(line);
    in = in || std::regex_search(line, start);
  }
  return section;
}

// What a manual page's roff says in the FM_PRINTER entry's list: each .TP
// item's tag line, its font macro and escapes taken away.
std::vector<std::string> ManPageForms(const std::string& page) {
  const auto environment = Section(LinesOf(test::ReadBytes(page)),
                                   std::regex(R"(^\.SH ENVIRONMENT$)"), std::regex(R"(^\.SH )"));
  const auto section =
      Section(environment, std::regex(R"(^\.B FM_PRINTER$)"), std::regex(R"(^\.RE$)"));
  std::vector<std::string> forms;
  for (std::size_t i = 0; i + 1 < section.size(); ++i) {
    if (section[i] != ".TP") continue;
    std::string tag = std::regex_replace(section[i + 1], std::regex(R"(^\.[A-Z]+ )"), "");
    tag = std::regex_replace(tag, std::regex(R"(\\-)"), "-");
    forms.push_back(std::regex_replace(tag, std::regex(" "), ""));
  }
  return forms;
}

// The README, both manual pages and fmprint --help list every form of the
// one table, in its order, and no other.
TEST(PrinterForms, TheDocumentsListTheFormsOfTheTable) {
  std::vector<std::string> table;
  for (const PrinterForm& form : kPrinterForms) table.emplace_back(form.form);

  const std::string readme = std::string(FM_MAN_DIR) + "/../README.md";
  const auto printers =
      Section(LinesOf(test::ReadBytes(readme)), std::regex("^### Printers$"), std::regex("^#"));
  // Inside a table the README writes '|' as "\|".
  std::vector<std::string> inReadme;
  for (const std::string& form : Forms(printers, std::regex(R"(^\| `([^`]+)` \|)")))
    inReadme.push_back(std::regex_replace(form, std::regex(R"(\\\|)"), "|"));
  EXPECT_EQ(inReadme, table) << "README.md, ### Printers";
  for (const char* page : {"fmencmov.1", "fmprint.1"})
    EXPECT_EQ(ManPageForms(std::string(FM_MAN_DIR) + "/" + page), table) << page;

  const test::CommandResult help = test::RunCommand(std::string(FM_FMPRINT_BINARY) + " --help");
  ASSERT_EQ(help.status, 0);
  const auto listed =
      Section(LinesOf(help.out), std::regex("^FM_PRINTER is one of"), std::regex("^$"));
  EXPECT_EQ(Forms(listed, std::regex(R"(^  (\S+)$)")), table) << help.out;
}

}  // namespace
}  // namespace fm
