/*
 * Checks the report on whether a PC and its data directory are ready for the closing. Installation
 * builds a healthy set-up, partly as real files in a temporary directory and partly as plain
 * values in Facts, and the table of failing cases spoils one thing at a time. CheckInstallation
 * then gives the lines to compare, and ReportInstallation the exit status, 0 or 1. A case has to
 * spoil its installation before either is called. Further tests call single checks for the locale,
 * the printer and the disk space directly with their inputs.
 */
#include "support/installation_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>

#include "files/maintenance_mark.h"
#include "fixtures/builders.h"
#include "fixtures/command.h"
#include "fixtures/test_run.h"
#include "platform/posix/posix_file_system.h"
#include "support/failing_files.h"

namespace fm::check {
namespace {

namespace fs = std::filesystem;

// A mountinfo line for a local ext4 file system at the root. It covers the data directory until a
// case appends a mount closer to it.
constexpr const char* kLocalRoot = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";

// A data directory, a drive root and a PC that pass every check; each case
// below spoils one thing.
struct Installation {
  // Members are initialised in this order and build on one another: both folders lie in temp, real
  // takes their paths and files forwards to real.
  test::TempDir temp;
  fs::path data = temp.path() / "dados";
  fs::path root = temp.path() / "raiz";
  posix::PosixFileSystem real{data, root};
  // The checks are given this wrapper and not real, so a case can make an operation fail without
  // changing permissions on the disk.
  test::FailingFiles files{real};
  Facts facts;

  Installation() {
    fs::create_directories(data);
    // This folder and some of the files below have lower-case letters in their names although the
    // checks speak of FRENTE and FMBACKUP, so the healthy set-up also shows that letter case does
    // not matter.
    fs::create_directories(root / "Frente");
    WriteParameters(test::ParamBuilder{}.Bytes());
    // These 224 bytes, the 60 of the next file and the 500 of FMPARAM.ARQ make 784 bytes of data
    // files, each a whole number of records. The disk space tests count on that sum.
    Write(data / "FMESTAT.ARQ", std::string(14 * 16, '\0'));
    Write(data / "fmvvista.amv", std::string(20 * 3, '\1'));
    MakeProgram(data / "ZEDAZO");
    MakeProgram(data / "fmbackup.exe");

    facts.dataDir = data;
    facts.driveRoot = root.string();
    // Names a file that does not exist yet. The check has to judge the destination without leaving
    // the file behind.
    facts.printer = (temp.path() / "impressora.prn").string();
    facts.path = "/usr/bin:/bin";
    facts.onTerminal = true;
    facts.terminalSize = TerminalSize{25, 80};
    facts.term = "xterm-256color";
    facts.colours = 256;
    facts.localeName = "pt_BR.UTF-8";
    facts.localeLoaded = true;
    facts.codeset = "UTF-8";
    facts.availableBytes = std::uint64_t{1} << 30;
    facts.mountinfo = kLocalRoot;
    facts.testparm = SambaSettings("Yes", "Yes", "no");
  }

  // What testparm says of a share of the data directory, its defaults in
  // the global section; strict locking "" is left at the default there.
  std::string SambaSettings(const char* posixLocking, const char* strictLocking,
                            const char* kernelShareModes) const {
    // The share's path ends in a slash that the data directory's path lacks, and the check still
    // has to match the two. Kernel share modes appear in the global section alone, so the share
    // has to take the value from there.
    return std::string("# Global parameters\n[global]\n\tKernel Share Modes = ") +
           kernelShareModes + "\n\tposix locking = Yes\n\tstrict locking = Auto\n" +
           "\tpath = \n\n[dados]\n\tpath = " + data.string() +
           "/\n\tposix locking = " + posixLocking + "\n" +
           (*strictLocking ? std::string("\tstrict locking = ") + strictLocking + "\n" : "");
  }

  // The stream is a temporary and is closed at the end of the statement, so the bytes are in the
  // file before the next step reads or measures it. An existing file is replaced.
  static void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  void WriteParameters(const std::vector<std::uint8_t>& bytes) const {
    Write(data / "FMPARAM.ARQ", std::string(bytes.begin(), bytes.end()));
  }
  static void MakeProgram(const fs::path& path) {
    Write(path, "#!/bin/sh\n");
    // Set explicitly because a file created through a stream has no execute bits; chmod, unlike
    // creation, is not reduced by the umask.
    chmod(path.c_str(), 0755);
  }
  // Every entry under the temporary directory with its mode, and every
  // file's size, time and bytes. A directory's own times change as the
  // check's scratch file comes and goes.
  std::map<std::string, std::string> State() const {
    std::map<std::string, std::string> state;
    for (const auto& e : fs::recursive_directory_iterator(temp.path())) {
      struct stat st;
      // lstat describes a link itself and not its target, so a link would be recorded with its own
      // mode and without bytes.
      lstat(e.path().c_str(), &st);
      if (S_ISDIR(st.st_mode)) {
        state[e.path().string()] = std::to_string(st.st_mode);
        continue;
      }
      std::string bytes;
      if (S_ISREG(st.st_mode)) {
        std::ifstream in(e.path(), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      // The nanoseconds of the modification time make a file rewritten with the same bytes within
      // one second still count as changed.
      state[e.path().string()] = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) +
                                 " " + std::to_string(st.st_mtim.tv_sec) + "." +
                                 std::to_string(st.st_mtim.tv_nsec) + " " + bytes;
    }
    return state;
  }
};

std::string Lines(const std::vector<CheckLine>& lines) {
  std::string text;
  for (const CheckLine& line : lines) text += FormatLine(line) + "\n";
  return text;
}

TEST(InstallationCheck, AReadyInstallationIsOkOnEveryLine) {
  Installation i;
  const auto lines = CheckInstallation(i.facts, i.files);
  for (const CheckLine& line : lines)
    EXPECT_EQ(line.finding.verdict, Verdict::kOk) << FormatLine(line);
  EXPECT_NE(Lines(lines).find("parameter file: ok (FARMACIA SAO JOSE, movement date 15/03/98)"),
            std::string::npos)
      << Lines(lines);
  // The report needs a stream to print to; its text is thrown away here, since the returned status
  // is what is tested.
  std::FILE* sink = std::tmpfile();
  EXPECT_EQ(ReportInstallation(i.facts, i.files, sink), 0);
  std::fclose(sink);
}

struct FailingCase {
  const char* what;
  // Runs on a healthy installation before the check and may change files, facts or the failing
  // wrapper.
  std::function<void(Installation&)> spoil;
  const char* subject;  // the one line that must report something wrong
  const char* says;     // part of what it says
  // A second line the same damage shows on, saying this; none when null.
  const char* alsoSubject = nullptr;
  const char* alsoSays = nullptr;
};

// Each entry may disturb no line beyond the one or two it names, because the test requires the
// remaining lines to pass. The expected texts are matched as parts of the formatted line.
const FailingCase kFailingCases[] = {
    {"a screen one column short",
     [](Installation& i) {
       i.facts.terminalSize = {25, 79};
     },
     "terminal size", "79 x 25"},
    {"a screen one row short",
     [](Installation& i) {
       i.facts.terminalSize = {24, 80};
     },
     "terminal size", "80 x 24"},
    {"a terminal that does not say its size", [](Installation& i) { i.facts.terminalSize.reset(); },
     "terminal size", "does not say its size"},
    {"a terminal type the closing refuses",
     [](Installation& i) {
       i.facts.term = "vt100";
       i.facts.terminalProblem = "the terminal type TERM=vt100 shows no colours: set TERM";
     },
     "terminal type", "TERM=vt100 shows no colours"},
    {"a locale that is not installed", [](Installation& i) { i.facts.localeLoaded = false; },
     "locale", "pt_BR.UTF-8 is not installed"},
    {"no parameter file", [](Installation& i) { fs::remove(i.data / "FMPARAM.ARQ"); },
     "parameter file", "FMPARAM.ARQ not found"},
    {"a parameter file one byte short",
     [](Installation& i) {
       // With 499 bytes instead of 500 the parameter file cannot be used, and the data files check
       // sees less than one whole record, so two lines report the same damage.
       auto bytes = test::ParamBuilder{}.Bytes();
       bytes.pop_back();
       i.WriteParameters(bytes);
     },
     "parameter file", "499 bytes", "data files",
     "FMPARAM.ARQ: 499 bytes, less than one record of 500"},
    {"a receivables file whose last record was cut short",
     [](Installation& i) { Installation::Write(i.data / "FMCRAVUL.ARQ", std::string(51, '\0')); },
     "data files", "FMCRAVUL.ARQ: 5 bytes past its last whole record of 23"},
    {"an offset that is not a number", [](Installation& i) { i.facts.nameOffset = "2O"; },
     "parameter file", "FM_NAME_OFFSET=2O is not a whole number"},
    {"an offset too large for the stored name", [](Installation& i) { i.facts.nameOffset = "200"; },
     "parameter file", "does not decode with FM_NAME_OFFSET 200"},
    {"an offset that turns the padding into control codes",
     [](Installation& i) { i.facts.nameOffset = "36"; }, "parameter file",
     "control codes with FM_NAME_OFFSET 36"},
    {"the data written with another offset than the default",
     [](Installation& i) {
       // The name is stored with offset 4 while nameOffset in the facts is left unset, so the
       // check decodes with the default 20 and has to refuse the result.
       test::ParamBuilder param;
       param.nameOffset = 4;
       i.WriteParameters(param.Bytes());
     },
     "parameter file", "FM_NAME_OFFSET 20 (the default)"},
    {"a month 13",
     [](Installation& i) {
       // The shape dd/mm/yy is right here; the month's range has to be checked as well.
       test::ParamBuilder param;
       param.movementDate = "15/13/98";
       i.WriteParameters(param.Bytes());
     },
     "parameter file", "\"15/13/98\" is not dd/mm/yy"},
    {"a letter in the date",
     [](Installation& i) {
       // The second character is the letter O, not a zero.
       test::ParamBuilder param;
       param.movementDate = "1O/03/98";
       i.WriteParameters(param.Bytes());
     },
     "parameter file", "is not dd/mm/yy"},
    {"a leftover .ANT file in lower case",
     [](Installation& i) { Installation::Write(i.data / "fmprodix.ant", "x"); },
     "interrupted maintenance", "fmprodix.ant left by an interrupted maintenance"},
    {"previous versions no mark names",
     [](Installation& i) { Installation::Write(i.data / "FMCRAVUL.ANT", "x"); },
     "interrupted maintenance",
     "FMCRAVUL.ANT left by an interrupted maintenance block the closing, and no FMENCMOV.ANT "
     "says which closing left them: run fmencmov --restore here (it shows what each holds"},
    {"a stray beside the leftovers of a closing that stored its new date",
     [](Installation& i) {
       // The mark's second date, 15/03/98, is the movement date in FMPARAM.ARQ, so this closing
       // counts as having stored its new date and its own leftovers do not block. NOTAS.ANT is
       // none of its files and is the one that blocks.
       Installation::Write(i.data / "FMENCMOV.ANT",
                           MaintenanceMark{"14/03/98", "15/03/98"}.Encode());
       Installation::Write(i.data / "FMCRAVUL.ANT", "x");
       Installation::Write(i.data / "NOTAS.ANT", "x");
     },
     "interrupted maintenance",
     "NOTAS.ANT block the closing: no closing makes them, move them away by hand (FMCRAVUL.ANT "
     "and FMENCMOV.ANT left by the closing of 14/03/98"},
    {"two thousand .ANT files, said in a line of a screen",
     [](Installation& i) {
       // The names run from FM10000.ANT to FM11999.ANT. The line spells out the first ten and
       // gives the other 1990 as a number, so it stays readable however many files there are.
       for (int n = 0; n < 2000; ++n)
         Installation::Write(i.data / ("FM" + std::to_string(10000 + n) + ".ANT"), "x");
     },
     "interrupted maintenance",
     "FM10000.ANT, FM10001.ANT, FM10002.ANT, FM10003.ANT, FM10004.ANT, FM10005.ANT, "
     "FM10006.ANT, FM10007.ANT, FM10008.ANT, FM10009.ANT and 1990 more (2000 in all) left by"},
    {"no FRENTE folder", [](Installation& i) { fs::remove(i.root / "Frente"); }, "front end folder",
     "no FRENTE folder under FM_DRIVE_ROOT="},
    {"FRENTE a file, not a folder",
     [](Installation& i) {
       // The folder has to go first: on a case-sensitive file system Frente and FRENTE can exist
       // side by side, and the check could still find the folder.
       fs::remove(i.root / "Frente");
       Installation::Write(i.root / "FRENTE", "");
     },
     "front end folder", "no FRENTE folder"},
    {"a drive root that does not exist",
     [](Installation& i) { i.facts.driveRoot = (i.temp.path() / "nada").string(); },
     "front end folder", "is not a readable directory"},
    {"no ZEDAZO", [](Installation& i) { fs::remove(i.data / "ZEDAZO"); }, "ZEDAZO", "not found"},
    {"a ZEDAZO that is not executable",
     [](Installation& i) { chmod((i.data / "ZEDAZO").c_str(), 0644); }, "ZEDAZO", "not found"},
    {"no FMBACKUP", [](Installation& i) { fs::remove(i.data / "fmbackup.exe"); }, "FMBACKUP",
     "not found"},
    {"a printer command not on PATH",
     [](Installation& i) { i.facts.printer = "| fm-no-such-spooler -o raw"; }, "printer",
     "command fm-no-such-spooler not found on PATH"},
    {"a pipe with no command", [](Installation& i) { i.facts.printer = "|  "; }, "printer",
     "names no command"},
    {"a printer device that is not there",
     [](Installation& i) { i.facts.printer = "/dev/fm-no-such-lp"; }, "printer",
     "no printer device /dev/fm-no-such-lp"},
    {"a printer file in a missing directory",
     [](Installation& i) { i.facts.printer = (i.temp.path() / "nada" / "p.prn").string(); },
     "printer", "cannot create file"},
    {"a printer path that is a directory",
     [](Installation& i) { i.facts.printer = i.root.string(); }, "printer", "is a directory"},
    {"a named pipe nothing reads",
     [](Installation& i) {
       // An ordinary open for writing would wait until something reads the pipe, so the check has
       // to find out without waiting.
       const fs::path fifo = i.temp.path() / "lp.fifo";
       mkfifo(fifo.c_str(), 0600);
       i.facts.printer = fifo.string();
     },
     "printer", "nothing reads the pipe"},
    {"a PDF destination without a file", [](Installation& i) { i.facts.printer = "pdf:"; },
     "printer", "names no PDF file"},
    {"a PDF file in a missing directory",
     [](Installation& i) { i.facts.printer = "pdf:" + (i.temp.path() / "x" / "a.pdf").string(); },
     "printer", "cannot create PDF file"},
    {"a CUPS queue that does not exist",
     [](Installation& i) {
       i.facts.printer = "cups-raw:Epson";
       // The lookup answers in place of CUPS, so the case needs no print server.
       i.facts.cupsQueue = [](const std::string&) { return QueueAnswer{false, "no such queue"}; };
     },
     "printer", "CUPS queue Epson: no such queue"},
    {"no queue named and no default queue",
     [](Installation& i) {
       i.facts.printer = "cups:";
       // An empty name asks for the default queue. The lookup refuses that name alone, so the
       // expected message appears only if the check passes the name on empty.
       i.facts.cupsQueue = [](const std::string& queue) {
         return QueueAnswer{!queue.empty(), "no default destination"};
       };
     },
     "printer", "CUPS queue (the default): no default destination"},
    {"one byte less than twice the data files",
     [](Installation& i) {
       // FMPARAM.ARQ, FMESTAT.ARQ, fmvvista.amv; the archive and other files do not count.
       Installation::Write(i.data / "FMENCMOV.BKP", std::string(5000, 'z'));
       // Twice 784 is 1568, so 1567 bytes fall one short. TwiceTheDataFilesIsEnoughSpace covers
       // the other side of this limit.
       i.facts.availableBytes = 2 * (500 + 14 * 16 + 20 * 3) - 1;
     },
     "disk space", "needs twice"},
    {"free space unknown", [](Installation& i) { i.facts.availableBytes.reset(); }, "disk space",
     "cannot be read"},
    {"a data directory the closing may not write",
     [](Installation& i) { i.files.Fail("create", "", 75, "Read-only file system", 99); },
     "writing in the data directory", "cannot create FMCHECK.$$$ in "},
    {"a FRENTE the closing may not write",
     [](Installation& i) { i.files.Fail("rename", "\\FRENTE\\", 70, "Permission denied", 99); },
     "writing in FRENTE", "cannot rename FMCHECK.$$$ to FMCHECK.$$1 in "},
    {"an SMB share without byte-range locks",
     [](Installation& i) {
       // The added mount point lies closer to the data directory than the root entry, so it has to
       // be the one that decides, and nobrl among its options is what the line has to name.
       i.facts.mountinfo += "40 22 0:45 / " + i.temp.path().string() +
                            " rw,relatime shared:50 - cifs //servidor/dados "
                            "rw,vers=3.1.1,cache=strict,uid=0,nobrl,actimeo=1\n";
     },
     "file locks", "cifs from //servidor/dados mounted with nobrl"},
    {"a Samba share whose locks the closing never sees",
     [](Installation& i) { i.facts.testparm = i.SambaSettings("no", "Yes", "no"); },
     "Samba [dados] posix locking", "set \"posix locking = yes\" in [dados]"},
    {"a Samba share with strict locking left at its default",
     [](Installation& i) { i.facts.testparm = i.SambaSettings("yes", "", "no"); },
     "Samba [dados] strict locking", "Auto: a PC holding a batch oplock"},
    {"a Samba server whose share modes reach the kernel",
     [](Installation& i) { i.facts.testparm = i.SambaSettings("yes", "yes", "Yes"); },
     "Samba [dados] kernel share modes", "every open of a PC through the share fails"},
    {"a Samba share of the folder above the data directory",
     [](Installation& i) {
       // The share has no locking settings of its own, so those of the global section apply. Its
       // path is the parent of the data directory, which has to count as sharing the data too.
       i.facts.testparm =
           "[global]\n\tposix locking = No\n\tstrict locking = yes\n[loja]\n"
           "\tpath = " +
           i.temp.path().string() + "\n";
     },
     "Samba [loja] posix locking", "neither the PCs through the share nor the closing"},
    {"a data file of another user, and no right to lease it",
     [](Installation& i) {
       i.facts.dataFilesNotOurs = {"FMCRAVUL.ARQ", "fm00019.arq"};
     },
     "exclusive opens",
     "owned by another user, without the right to lease them: FMCRAVUL.ARQ, "
     "fm00019.arq; for them a DOS or Windows PC's open"},
};

// The check runs twice on each spoiled installation, once for its lines and once for the exit
// status. Failures set through files.Fail therefore get a count of 99, so that they last through
// both runs.
TEST(InstallationCheck, EachSpoiledThingFailsItsOwnLineOnly) {
  for (const FailingCase& c : kFailingCases) {
    Installation i;
    c.spoil(i);
    const auto lines = CheckInstallation(i.facts, i.files);
    bool seen = false;
    for (const CheckLine& line : lines) {
      const bool also = c.alsoSubject != nullptr && line.subject == c.alsoSubject;
      if (line.subject == c.subject || also) {
        // The second line is allowed to fail but does not count as the expected one, so seen stays
        // false unless c.subject itself is reported.
        seen = seen || !also;
        const char* says = also ? c.alsoSays : c.says;
        EXPECT_EQ(line.finding.verdict, Verdict::kWrong) << c.what << "\n" << Lines(lines);
        EXPECT_NE(FormatLine(line).find(says), std::string::npos)
            << c.what << ": expected \"" << says << "\" in\n"
            << Lines(lines);
      } else {
        // ok() is asked here and not the verdict, because it also holds for a line that was not
        // checked.
        EXPECT_TRUE(line.finding.ok()) << c.what << "\n" << Lines(lines);
      }
    }
    EXPECT_TRUE(seen) << c.what << ": no line " << c.subject;
    std::FILE* sink = std::tmpfile();
    EXPECT_EQ(ReportInstallation(i.facts, i.files, sink), 1) << c.what;
    std::fclose(sink);
  }
}

TEST(InstallationCheck, OffATerminalOnlyTheTerminalLinesGoUnchecked) {
  // As a support script runs it: output to a file. What the closing would
  // say of that output does not count either.
  Installation i;
  i.facts.onTerminal = false;
  i.facts.terminalSize.reset();
  i.facts.terminalProblem = "standard input and output are not a terminal";
  for (const CheckLine& line : CheckInstallation(i.facts, i.files)) {
    // rfind from position 0 tests for a prefix. Its blank at the end limits the match to subjects
    // that have a further word, such as terminal size and terminal type.
    const bool terminal = line.subject.rfind("terminal ", 0) == 0;
    EXPECT_EQ(line.finding.verdict, terminal ? Verdict::kNotChecked : Verdict::kOk)
        << FormatLine(line);
    if (terminal) {
      EXPECT_EQ(FormatLine(line), line.subject + ": not checked (not a terminal)");
    }
  }
  std::FILE* sink = std::tmpfile();
  EXPECT_EQ(ReportInstallation(i.facts, i.files, sink), 0);
  // Every other line is checked as usual.
  fs::remove(i.data / "ZEDAZO");
  // The missing ZEDAZO has to turn the status to 1, which shows that the unchecked terminal lines
  // do not hide other failures.
  EXPECT_EQ(ReportInstallation(i.facts, i.files, sink), 1);
  std::fclose(sink);
}

// Killed once its new date was stored, a closing leaves its previous
// versions and its mark, which the next closing removes: they block nothing.
TEST(InstallationCheck, ALeftoverOfAClosingThatStoredItsNewDateIsOk) {
  Installation i;
  // The mark goes from 14/03/98 to 15/03/98, and the parameter file that Installation wrote
  // already holds 15/03/98. That match tells a finished closing from an interrupted one.
  Installation::Write(i.data / "FMENCMOV.ANT", MaintenanceMark{"14/03/98", "15/03/98"}.Encode());
  Installation::Write(i.data / "FMCRAVUL.ANT", "x");
  const std::string lines = Lines(CheckInstallation(i.facts, i.files));
  EXPECT_NE(lines.find("interrupted maintenance: ok (FMCRAVUL.ANT and FMENCMOV.ANT left by the "
                       "closing of 14/03/98, which had stored its new date 15/03/98: the next "
                       "closing removes them)"),
            std::string::npos)
      << lines;
  std::FILE* sink = std::tmpfile();
  EXPECT_EQ(ReportInstallation(i.facts, i.files, sink), 0);
  std::fclose(sink);
}

TEST(InstallationCheck, ChangesNothingEvenWhenFilesAreMissing) {
  Installation i;
  fs::remove(i.data / "FMPARAM.ARQ");
  Installation::Write(i.data / "FMCRAVUL.ANT", "x");
  // Taken after the damage is done, so a difference can come from the check alone. The printer's
  // path is tested too, since trying whether a file can be created could leave it behind.
  const auto before = i.State();
  CheckInstallation(i.facts, i.files);
  EXPECT_EQ(i.State(), before);
  EXPECT_FALSE(fs::exists(i.data / "FMPARAM.ARQ"));
  EXPECT_FALSE(fs::exists(i.facts.printer));
}

// What fails the check is said once: a line whose subject is followed by
// neither "ok" nor "not checked", as --help says and the e2e test reads the
// output. Each verdict's line is read that way back to Finding::ok.
TEST(InstallationCheck, WhatFailsIsWhatTheLinesSay) {
  // The last two wrong texts begin like the passing words and must still not be read as a pass.
  const Finding findings[] = {Ok(""),
                              Ok("80 x 25"),
                              NotChecked("not a terminal"),
                              Wrong("not found"),
                              Wrong("ok-ish, but wrong"),
                              Wrong("not checkedness")};
  // An ok may stand alone or carry a note in brackets, while not checked has to give its reason.
  // The match covers the whole line, so "ok-ish" fails at the hyphen.
  const std::regex passes(std::string("^[^:]*: (") + kOkWord + "( \\(.*\\))?|" + kNotCheckedWord +
                          " \\(.*\\))$");
  for (const Finding& finding : findings) {
    const std::string line = FormatLine({"printer", finding});
    EXPECT_EQ(std::regex_match(line, passes), finding.ok()) << line;
  }
  EXPECT_EQ(WhatFailsTheCheck(),
            "a line that says neither \"ok\" nor \"not checked\" after its subject");
  // Runs the built program itself, so its help text and WhatFailsTheCheck cannot drift apart
  // unnoticed.
  const test::CommandResult help =
      test::RunCommand(std::string(FM_PROGRAM_DIR) + "/fmencmov --help");
  // The help is wrapped into lines, so each run of white space becomes one blank before the
  // sentence is looked for.
  std::string joined = std::regex_replace(help.out, std::regex("\\s+"), " ");
  EXPECT_NE(joined.find("exit status is 1 when it prints " + WhatFailsTheCheck()),
            std::string::npos)
      << help.out;
}

// A locale that is not UTF-8 works (the screen loses its accents and box
// characters): a note on an ok line, where one that is not there is wrong.
TEST(InstallationCheck, ALocaleThatIsNotUtf8IsANoteNotAFailure) {
  const Finding ascii = CheckLocale("C", true, "ANSI_X3.4-1968");
  EXPECT_EQ(ascii.verdict, Verdict::kOk);
  EXPECT_EQ(FormatLine({"locale", ascii}),
            "locale: ok (C, ANSI_X3.4-1968: not UTF-8, so the frame is drawn with the terminal's "
            "line-drawing characters and letters lose their accents; a UTF-8 locale such as "
            "C.UTF-8 shows them)");
  // An empty locale name is shown as C. The 15 characters end with the blank after the comma.
  EXPECT_EQ(FormatLine({"locale", CheckLocale("", true, "ANSI_X3.4-1968")}).substr(0, 15),
            "locale: ok (C, ");
  EXPECT_EQ(CheckLocale("pt_BR.ISO-8859-1", true, "ISO-8859-1").verdict, Verdict::kOk);
  EXPECT_EQ(CheckLocale("pt_BR.UTF-8", true, "UTF-8").text, "pt_BR.UTF-8, UTF-8");
  // Same codeset as in the first call, but the locale is not loaded, which is a failure and not a
  // note.
  EXPECT_EQ(CheckLocale("xx_YY.UTF-8", false, "ANSI_X3.4-1968").verdict, Verdict::kWrong);
}

struct PrinterCase {
  std::string destination;
  Verdict verdict;
  std::string says;
};

TEST(InstallationCheck, PrinterDestinationsThatCanBeReached) {
  Installation i;
  const std::string existing = (i.temp.path() / "old.prn").string();
  // The file has to exist already, because the cases differ in what happens to it: a plain path is
  // appended to, while the same path behind pdf: is replaced.
  Installation::Write(existing, "yesterday");
  const std::string spooler = (i.temp.path() / "spool").string();
  Installation::MakeProgram(spooler);
  const PrinterCase cases[] = {
      {"/dev/null", Verdict::kOk, "device /dev/null opens for writing"},
      {existing, Verdict::kOk, "appended to"},
      {"|cat > /dev/null", Verdict::kOk, "command /usr/bin/cat"},
      {"|" + spooler + " -d lp", Verdict::kOk, "command " + spooler},
      {"pdf:" + existing, Verdict::kOk, "replaced by each printout"},
      {"cups:Laser", Verdict::kNotChecked, "this build does not talk to CUPS"},
  };
  for (const PrinterCase& c : cases) {
    // The lookup is null here, so a cups: destination can be neither confirmed nor refused and
    // comes out as not checked.
    const Finding f = CheckPrinter(c.destination, i.facts.path, nullptr);
    EXPECT_EQ(f.verdict, c.verdict) << c.destination << ": " << f.text;
    EXPECT_NE(f.text.find(c.says), std::string::npos) << c.destination << ": " << f.text;
  }
  const QueueLookup lookup = [](const std::string& q) { return QueueAnswer{q == "Laser", ""}; };
  EXPECT_EQ(CheckPrinter("cups:Laser", "", lookup).verdict, Verdict::kOk);
  EXPECT_EQ(CheckPrinter("cups:Other", "", lookup).verdict, Verdict::kWrong);
}

// A plain lp or lpr line prints to a CUPS queue, which is asked for as
// cups:QUEUE is; any other command is only looked for.
TEST(InstallationCheck, APrinterCommandsQueueIsAskedFor) {
  Installation i;
  const fs::path bin = i.temp.path() / "bin";
  fs::create_directories(bin);
  // This folder is later passed as the whole search path, so an lp installed on the machine cannot
  // be found in its place.
  for (const char* program : {"lp", "lpr", "imprime"}) Installation::MakeProgram(bin / program);
  // Knows the queue Caixa and no other; an empty name asks for the default queue, which is missing
  // here.
  const QueueLookup lookup = [](const std::string& queue) {
    if (queue == "Caixa") return QueueAnswer{true, ""};
    return QueueAnswer{
        false, queue.empty() ? "no default destination" : "The printer or class does not exist."};
  };
  const std::string lp = (bin / "lp").string(), lpr = (bin / "lpr").string();
  const PrinterCase cases[] = {
      {"|lp -d Caixa -o raw", Verdict::kOk, "command " + lp + ", CUPS queue Caixa"},
      {"|lpr -PCaixa", Verdict::kOk, "command " + lpr + ", CUPS queue Caixa"},
      {"|lp -d nosuchqueue -o raw", Verdict::kWrong,
       "command " + lp + ", CUPS queue nosuchqueue: The printer or class does not exist."},
      {"|lp -o raw", Verdict::kWrong, "CUPS queue (the default): no default destination"},
      {"|lp -d nosuchqueue > /dev/null", Verdict::kOk,
       "what it does with the printout is not tried"},
      {"|imprime -d nosuchqueue", Verdict::kOk, "command " + (bin / "imprime").string()},
  };
  // Both -d Caixa and -PCaixa have to be read as the queue's name. With its output redirected, lp
  // passes in spite of an unknown queue, and so does imprime, whose options are not interpreted.
  for (const PrinterCase& c : cases) {
    const Finding f = CheckPrinter(c.destination, bin.string(), lookup);
    EXPECT_EQ(f.verdict, c.verdict) << c.destination << ": " << f.text;
    EXPECT_NE(f.text.find(c.says), std::string::npos) << c.destination << ": " << f.text;
  }
  // The command is found, but without a lookup its queue stays unknown, so the destination as a
  // whole is not checked.
  EXPECT_EQ(CheckPrinter("|lp -d Caixa", bin.string(), nullptr).verdict, Verdict::kNotChecked);
}

TEST(InstallationCheck, TwiceTheDataFilesIsEnoughSpace) {
  Installation i;
  const std::uint64_t data = 500 + 14 * 16 + 20 * 3;  // FMPARAM.ARQ, FMESTAT.ARQ, fmvvista.amv
  // Exactly 2 * 784 = 1568 bytes have to be enough, so the comparison must accept equality.
  const Finding f = CheckDiskSpace(i.data, 2 * data);
  EXPECT_EQ(f.verdict, Verdict::kOk) << f.text;
}

}  // namespace
}  // namespace fm::check
