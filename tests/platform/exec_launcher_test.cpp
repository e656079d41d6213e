/*
 * Checks how a program name is resolved to a file and how the launcher then replaces the calling
 * process with it. Lookup is tested on its own against a scratch data directory and a made-up
 * PATH. The launch itself is tested from a forked child, with a shell script that reports the
 * environment and open descriptors it received. The parent reads that report once the child has
 * ended.
 */
#include "platform/posix/exec_launcher.h"
#include "platform/program_lookup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace fm::posix {
namespace {

namespace fs = std::filesystem;

class ExecLauncherTest : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/fm-launch-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    data_ = root_ / "data";
    bin_ = root_ / "bin";
    fs::create_directories(data_);
    fs::create_directories(bin_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The temporary stream closes at the end of its statement, so the text is complete and the file
  // no longer open for writing before anyone runs it. The chmod sets the exact mode whatever the
  // umask is.
  static void MakeFile(const fs::path& path, const std::string& text, mode_t mode) {
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
  }
  static std::string Contents(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path root_, data_, bin_;
};

TEST_F(ExecLauncherTest, FindsProgramsInTheDirectoryThenOnPath) {
  MakeFile(data_ / "Zedazo", "#!/bin/sh\n", 0755);
  MakeFile(data_ / "fmbackup.exe", "#!/bin/sh\n", 0755);
  MakeFile(data_ / "PLAIN", "", 0644);  // not executable: skipped
  fs::create_directory(data_ / "FOLDER");
  MakeFile(bin_ / "PLAIN", "#!/bin/sh\n", 0755);
  MakeFile(bin_ / "onpath", "#!/bin/sh\n", 0755);
  // A directory that does not exist and an empty entry come first, so the search has to get past
  // both to reach bin_.
  const std::string path = "/nonexistent-dir::" + bin_.string();

  struct {
    const char* program;
    std::optional<fs::path> found;
  } cases[] = {
      {"ZEDAZO", data_ / "Zedazo"},
      {"zedazo", data_ / "Zedazo"},
      {"FMBACKUP", data_ / "fmbackup.exe"},
      {"PLAIN", bin_ / "PLAIN"},
      {"onpath", bin_ / "onpath"},
      {"ONPATH", std::nullopt},  // exact name on PATH
      {"FOLDER", std::nullopt},
      {"missing", std::nullopt},
  };
  // The data directory is matched without regard to case and also with an .exe ending, so FMBACKUP
  // finds fmbackup.exe. PLAIN falls through to bin_ because its copy in data_ lacks the execute
  // bit.
  for (const auto& c : cases) {
    const auto found = FindProgram(c.program, data_.string(), path);
    if (c.found) {
      ASSERT_TRUE(found) << c.program;
      // Compares the files themselves, so a differently spelled path to the same file passes.
      EXPECT_TRUE(fs::equivalent(*found, *c.found)) << c.program << " found as " << *found;
    } else {
      EXPECT_FALSE(found) << c.program << " found as " << *found;
    }
  }
}

TEST_F(ExecLauncherTest, AMissingProgramSaysWhereItWasLookedFor) {
  // The data directory is empty here, and the test relies on the real PATH having no FMBACKUP
  // either: a successful Start would replace the test process.
  ExecLauncher launcher(data_.string());
  try {
    launcher.Start("FMBACKUP", SharedInts{});
    FAIL() << "Start returned";
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("FMBACKUP"), std::string::npos) << what;
    EXPECT_NE(what.find(data_.string()), std::string::npos) << what;
    // getenv returns null when PATH is unset, and a std::string must not be built from null.
    const char* path = std::getenv("PATH");
    EXPECT_NE(what.find("PATH=" + std::string(path ? path : "")), std::string::npos) << what;
  }
}

TEST_F(ExecLauncherTest, ExecPassesTheSharedIntegersAndKeepsTheLockFileOpen) {
  const fs::path report = root_ / "report";
  // $$ is the shell's own process id, so ls lists the descriptors the script inherited rather than
  // its own.
  MakeFile(data_ / "zedazo",
           "#!/bin/sh\necho \"$FM_SHARED\" > " + report.string() + "\nls -l /proc/$$/fd >> " +
               report.string() + "\n",
           0755);
  MakeFile(data_ / "FMLOCK.ARQ", "", 0644);
  MakeFile(data_ / "OTHER.ARQ", "", 0644);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The exit codes tell the failures apart: 90 and 91 for a file that did not open, 92 for a Start
  // that returned or threw.
  if (child == 0) {
    // What main does before the hand-off: the lock file is the one
    // descriptor without close-on-exec.
    if (open((data_ / "FMLOCK.ARQ").c_str(), O_RDWR) < 0) _exit(90);
    if (open((data_ / "OTHER.ARQ").c_str(), O_RDWR | O_CLOEXEC) < 0) _exit(91);
    try {
      ExecLauncher(data_.string()).Start("ZEDAZO", SharedInts{-5, 1, 32767});
    } catch (...) {
    }
    // _exit keeps the child from running the parent's exit handlers or flushing its buffered
    // output a second time.
    _exit(92);
  }
  int status = 0;
  // Waiting first ensures the script has finished writing the report before it is read.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  const std::string text = Contents(report);
  EXPECT_EQ(text.substr(0, text.find('\n')), "-5 1 32767");
  EXPECT_NE(text.find("FMLOCK.ARQ"), std::string::npos) << text;
  EXPECT_EQ(text.find("OTHER.ARQ"), std::string::npos) << text;
}

}  // namespace
}  // namespace fm::posix
