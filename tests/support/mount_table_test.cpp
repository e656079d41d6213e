/*
 * Feeds mount lists written out as text to MountHolding and CheckNetworkLocks, and checks which
 * entry is taken to hold a directory and what verdict on its locks follows from the type and
 * options. The first test pins how one entry is parsed; the second runs a table of cases, each
 * appended to the same local root. As the list is passed in as a string, no network share has to
 * be mounted.
 */
#include "support/mount_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace fm::check {
namespace {

// Goes ahead of the other entries, so a directory that none of them holds falls back to ext4 on /.
constexpr const char* kLocalRoot = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";

// The mount entry is read whole: the per-mount options and then the
// superblock's, the optional fields between them passed over, escapes
// undone; lines that are no mount entry are skipped, not taken for one.
TEST(MountTable, TheMountHoldingADirectoryIsReadWhole) {
  // In the text handed over, \134 is the octal escape for a backslash and \040 for a blank, so the
  // two mount points read /fm-test\x and /fm test.
  const std::string mountinfo = std::string(kLocalRoot) +
                                "garbage line\n"
                                "31 22 0:40 / /fm-test\\134x rw\n"
                                "32 22 0:41 / /fm\\040test rw,noatime shared:3 master:1 - cifs "
                                "//s/d\\040x rw,vers=3.0,nobrl\n";
  const std::optional<Mount> mount = MountHolding(mountinfo, "/fm test/dados");
  ASSERT_TRUE(mount.has_value());
  EXPECT_EQ(mount->mountPoint, "/fm test");
  EXPECT_EQ(mount->type, "cifs");
  EXPECT_EQ(mount->source, "//s/d x");
  // The two options before the dash come first, then the three after it; the repeated rw is kept.
  EXPECT_EQ(mount->options, (std::vector<std::string>{"rw", "noatime", "rw", "vers=3.0", "nobrl"}));
  EXPECT_TRUE(mount->HasOption("nobrl"));
  // An option has to match whole: the beginning of nobrl does not count.
  EXPECT_FALSE(mount->HasOption("nobr"));

  // The entry without its " - type source options" tail is no mount.
  EXPECT_EQ(MountHolding(mountinfo, "/fm-test\\x/dados").value().mountPoint, "/");
  // An empty list has no root entry to fall back on.
  EXPECT_FALSE(MountHolding("", "/fm-test").has_value());
}

// `says` need only occur somewhere in the finding's text, so the rest of the wording can change.
struct MountCase {
  const char* what;
  const char* mounts;  // after the local root
  const char* dir;
  Verdict verdict;
  const char* says;
};

TEST(MountTable, LocksAreUselessOnlyOnMountsThatKeepThemLocal) {
  // nolock, nobrl and local_lock=all or posix are wrong; local_lock=flock is accepted. Mount
  // points are compared by whole path components: /fm-test does not hold /fm-testing/dados.
  const MountCase cases[] = {
      {"a local disk", "", "/fm-test/dados", Verdict::kOk, "ext4 on /"},
      {"SMB with locks", "30 22 0:40 / /fm-test rw - cifs //s/d rw,vers=3.0,cache=strict\n",
       "/fm-test/dados", Verdict::kOk, "cifs on /fm-test"},
      {"SMB with nolock", "30 22 0:40 / /fm-test rw - smb3 //s/d rw,nolock\n", "/fm-test/dados",
       Verdict::kWrong, "mounted with nolock"},
      {"nobrl among the per-mount options", "30 22 0:40 / /fm-test rw,nobrl - cifs //s/d rw\n",
       "/fm-test/dados", Verdict::kWrong, "nobrl"},
      {"NFS v4 with locks", "30 22 0:40 / /fm-test rw - nfs4 s:/d rw,vers=4.2,local_lock=none\n",
       "/fm-test/dados", Verdict::kOk, "nfs4"},
      {"NFS with local_lock=all", "30 22 0:40 / /fm-test rw - nfs s:/d rw,local_lock=all\n",
       "/fm-test/dados", Verdict::kWrong, "local_lock=all"},
      {"NFS with local_lock=posix", "30 22 0:40 / /fm-test rw - nfs4 s:/d rw,local_lock=posix\n",
       "/fm-test/dados", Verdict::kWrong, "local_lock=posix"},
      {"NFS with local_lock=flock keeps the byte-range locks",
       "30 22 0:40 / /fm-test rw - nfs s:/d rw,local_lock=flock\n", "/fm-test/dados", Verdict::kOk,
       "nfs"},
      {"NFS with nolock", "30 22 0:40 / /fm-test rw - nfs s:/d rw,nolock\n", "/fm-test/dados",
       Verdict::kWrong, "nolock"},
      {"a mount whose name only begins like the directory",
       "30 22 0:40 / /fm-test rw - cifs //s/d rw,nobrl\n", "/fm-testing/dados", Verdict::kOk,
       "ext4 on /"},
      {"the deepest mount holds the directory",
       "30 22 0:40 / /fm-test rw - cifs //s/d rw,nobrl\n"
       "31 30 8:2 / /fm-test/dados rw - ext4 /dev/sdb1 rw\n",
       "/fm-test/dados/loja", Verdict::kOk, "ext4 on /fm-test/dados"},
      {"a later mount on the same point hides the earlier",
       "30 22 0:40 / /fm-test rw - ext4 /dev/sdb1 rw\n"
       "31 22 0:41 / /fm-test rw - cifs //s/d rw,nobrl\n",
       "/fm-test/dados", Verdict::kWrong, "nobrl"},
      {"a mount point with a blank, escaped",
       "30 22 0:40 / /fm\\040test rw shared:3 master:1 - cifs //s/d\\040x rw,nobrl\n",
       "/fm test/dados", Verdict::kWrong, "/fm test is cifs from //s/d x"},
  };
  for (const MountCase& c : cases) {
    const Finding f = CheckNetworkLocks(std::string(kLocalRoot) + c.mounts, c.dir);
    EXPECT_EQ(f.verdict, c.verdict) << c.what << ": " << f.text;
    EXPECT_NE(f.text.find(c.says), std::string::npos) << c.what << ": " << f.text;
  }
  // With no mount to judge, the verdict must not be kOk.
  EXPECT_EQ(CheckNetworkLocks("", "/fm-test").verdict, Verdict::kNotChecked);
}

}  // namespace
}  // namespace fm::check
