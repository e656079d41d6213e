// Each program's --help begins with its usage, which must be the SYNOPSIS of
// its manual page form for form, and --version names the version the manual
// page is of: the page, the help and the program cannot drift apart.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/command.h"

namespace fm {
namespace {

// The programs whose usage and manual page are held together. fmencmov's
// help comes from src/main.cpp; it joins by adding its name here.
const char* const kPrograms[] = {"fmencmov", "fmprint", "fmdemo"};

std::string Collapsed(const std::string& text) {
  std::stringstream in(text);
  std::string out;
  for (std::string word; in >> word;) out += (out.empty() ? "" : " ") + word;
  return out;
}

// The forms of the usage at the top of a help text (up to its first blank
// line). A line that starts with the program's name starts a form, any other
// line goes on with the last one; two or more blanks after a form's words
// start a description, which is not part of it.
std::vector<std::string> UsageForms(const std::string& help, const std::string& program) {
  std::vector<std::string> forms;
  std::stringstream in(help);
  for (std::string line; std::getline(in, line) && !line.empty();) {
    if (forms.empty()) line = std::regex_replace(line, std::regex("^[Uu]sage:"), "");
    line.erase(0, line.find_first_not_of(' '));
    line = line.substr(0, line.find("  "));
    if (line.starts_with(program + " ") || line == program || forms.empty()) {
      forms.push_back(line);
    } else {
      forms.back() += " " + line;
    }
  }
  for (auto& form : forms) form = Collapsed(form);
  return forms;
}

// The lines of the SYNOPSIS section as man shows them, each a form (the
// page's lines are wide enough that none wraps).
std::vector<std::string> SynopsisForms(const std::string& manPage) {
  const test::CommandResult shown =
      test::RunCommand("groff -man -Tascii -rLL=1000n -P-cbou " + test::Quoted(manPage));
  EXPECT_EQ(shown.status, 0) << "groff (groff-base, which man-db brings) cannot show " << manPage;
  std::vector<std::string> forms;
  std::stringstream in(shown.out);
  bool inSynopsis = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != ' ') {
      inSynopsis = line == "SYNOPSIS";
    } else if (inSynopsis && !Collapsed(line).empty()) {
      forms.push_back(Collapsed(line));
    }
  }
  return forms;
}

TEST(Usage, HelpShowsTheManualPagesSynopsisAndVersionItsVersion) {
  for (const std::string program : kPrograms) {
    SCOPED_TRACE(program);
    const std::string binary = std::string(FM_PROGRAM_DIR) + "/" + program;
    const std::string manPage = std::string(FM_MAN_DIR) + "/" + program + ".1";

    const test::CommandResult help = test::RunCommand(binary + " --help 2>/dev/null");
    EXPECT_EQ(help.status, 0);
    const std::vector<std::string> synopsis = SynopsisForms(manPage);
    EXPECT_GE(synopsis.size(), 2u);
    EXPECT_EQ(UsageForms(help.out, program), synopsis) << help.out;

    // The version is the one in the page's title line.
    std::smatch version;
    const std::string page = test::ReadBytes(manPage);
    ASSERT_TRUE(
        std::regex_search(page, version, std::regex(R"RE(\.TH \S+ 1 "[^"]*" "\S+ ([^"]+)")RE")));
    const test::CommandResult shown = test::RunCommand(binary + " --version 2>&1");
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, program + " " + version[1].str() + "\n");
  }
}

}  // namespace
}  // namespace fm
