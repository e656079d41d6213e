// The Samba lines of --check read what the real testparm prints.
#include "support/samba_checks.h"

#include <gtest/gtest.h>

#include "fixtures/command.h"
#include "fixtures/test_run.h"

namespace fm::check {
namespace {

// The verdict of each Samba line, as "subject=ok|wrong|not checked".
std::string Verdicts(const std::vector<CheckLine>& lines) {
  std::string text;
  for (const CheckLine& line : lines) {
    // Any verdict other than kOk and kWrong reads as "not checked".
    const char* verdict = line.finding.verdict == Verdict::kOk      ? "ok"
                          : line.finding.verdict == Verdict::kWrong ? "wrong"
                                                                    : "not checked";
    // One line per finding, in the order received, so comparing the text also catches a missing,
    // extra or reordered finding.
    text += line.subject + "=" + verdict + "\n";
  }
  return text;
}

// Runs the real testparm on a configuration written for each case, then compares the verdicts
// drawn from its output.
TEST(SambaChecks, WhatTestparmSaysOfTheShareOfTheDataDirectory) {
  struct Case {
    const char* what;
    std::string settings;  // of the share [loja], whose path is the data directory
    std::string verdicts;
  } cases[] = {
      {"as the README asks", "posix locking = yes\nstrict locking = yes\n",
       "Samba [loja] posix locking=ok\nSamba [loja] strict locking=ok\n"
       "Samba [loja] kernel share modes=ok\n"},
      {"Samba's defaults", "",
       "Samba [loja] posix locking=ok\nSamba [loja] strict locking=wrong\n"
       "Samba [loja] kernel share modes=ok\n"},
      {"locks kept from the kernel", "posix locking = no\nstrict locking = yes\n",
       "Samba [loja] posix locking=wrong\nSamba [loja] strict locking=ok\n"
       "Samba [loja] kernel share modes=ok\n"},
  };
  for (const Case& c : cases) {
    test::TempDir temp;
    const std::filesystem::path conf = temp.path() / "smb.conf";
    // The second share, [outra], turns posix locking off but has another path. The expected
    // verdicts name only [loja], so a check that took in every share would fail here.
    test::WriteBytes(
        conf, "[global]\nserver role = standalone server\n[loja]\npath = " + temp.path().string() +
                  "\n" + c.settings + "[outra]\npath = /srv/outra\nposix locking = no\n");
    // With -s testparm does not wait for Enter, and with -v it also prints settings left at their
    // defaults, which the case with no settings of its own relies on. Its messages on stderr are
    // dropped, so only the settings are parsed.
    const test::CommandResult testparm =
        test::RunCommand("testparm -s -v " + test::Quoted(conf) + " 2>/dev/null");
    // Stops the test when testparm is absent or fails, since its output would then say nothing
    // about the check.
    ASSERT_EQ(testparm.status, 0) << "testparm (samba, from scripts/bootstrap)";
    EXPECT_EQ(Verdicts(CheckSambaShares(testparm.out, temp.path())), c.verdicts) << c.what;
  }
}

TEST(SambaChecks, NoSambaOrNoShareOfTheDataDirectoryIsNotChecked) {
  const std::string share = "[global]\n\tposix locking = No\n[outra]\n\tpath = /srv/outra\n";
  // No share here has the path /srv/dados, so the "No" under [global] gives no wrong verdict, just
  // the single line.
  EXPECT_EQ(Verdicts(CheckSambaShares(share, "/srv/dados")), "Samba share=not checked\n");
  // Having no testparm output at all gives that same line.
  EXPECT_EQ(Verdicts(CheckSambaShares(std::nullopt, "/srv/dados")), "Samba share=not checked\n");
}

}  // namespace
}  // namespace fm::check
