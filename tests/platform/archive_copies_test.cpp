#include "platform/posix/archive_copies.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/archive_fixture.h"
#include "platform/posix/zip_writer.h"

namespace fm::posix {
namespace {

namespace fs = std::filesystem;
using namespace fm::test;

class KeptArchiveTest : public ArchiveTest {
 protected:
  // The archive of a few data files, as a closing writes it.
  void MakeArchive() {
    WriteBytes(data_ / "FMPARAM.ARQ", RecordLikeBytes(500, 1));
    WriteBytes(data_ / "FMPROD.ARQ", RandomBytes(70'000, 2));
    WriteSafetyArchive(data_, kArchive);
  }
  fs::path Kept(const std::string& name) const { return data_ / "BKP" / name; }
};

// FMENCMOV.BKP written again in place (an old closing on another PC, a cp
// over it, a backup tool): the archive kept for the day is untouched.
TEST_F(KeptArchiveTest, EachKeptArchiveIsAFileOfItsOwn) {
  MakeArchive();
  const std::string archived = ReadBytes(data_ / kArchive);
  const KeptCopy kept = KeepArchiveCopy(data_ / kArchive, data_ / "BKP", "1260315.ZIP", 7, 0);
  EXPECT_EQ(kept.problem, "");
  EXPECT_TRUE(kept.dropped.empty());
  std::ofstream(data_ / kArchive, std::ios::binary | std::ios::trunc) << "rewritten";
  EXPECT_TRUE(ReadBytes(Kept("1260315.ZIP")) == archived);
  EXPECT_EQ(UnzipTest(Kept("1260315.ZIP")).status, 0);
  struct stat st {};
  ASSERT_EQ(::stat(Kept("1260315.ZIP").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(DirectoryListing(data_ / "BKP"), std::vector<std::string>{"1260315.ZIP"});
}

// A day closed again keeps its archive under "-2", "-3" ...: the newest
// `keep` stay by day and then by the day's closing, "-10" after "-9" and
// every one after the day's first; files of other names are left alone.
TEST_F(KeptArchiveTest, TheNewestStayByDayThenByTheDaysClosing) {
  MakeArchive();
  fs::create_directories(data_ / "BKP");
  for (const char* older : {"1260314.ZIP", "1260315.zip", "1260315-2.ZIP", "1260315-9.ZIP",
                            "1260315-1.ZIP", "1260315-02.ZIP", "NOTAS.ZIP"})
    WriteBytes(Kept(older), "old");
  const KeptCopy kept = KeepArchiveCopy(data_ / kArchive, data_ / "BKP", "1260315-10.ZIP", 3, 0);
  EXPECT_EQ(kept.problem, "");
  EXPECT_EQ(DirectoryListing(data_ / "BKP"),
            (std::vector<std::string>{"1260315-02.ZIP", "1260315-1.ZIP", "1260315-10.ZIP",
                                      "1260315-2.ZIP", "1260315-9.ZIP", "NOTAS.ZIP"}));
}

}  // namespace
}  // namespace fm::posix
