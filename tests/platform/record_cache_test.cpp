#include "platform/record_cache.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/dos_error.h"
#include "support/test_run.h"

namespace fm {
namespace {

using test::Bytes;

class RecordCacheTest : public ::testing::Test {
 protected:
  void Write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  test::TestRun t;
  FileSystem& fs = t.files;  // the cache over the host's files
};

TEST_F(RecordCacheTest, WritesHeldBackReachOtherOpensByTheUnlockAndReadBackAtOnce) {
  auto writer = fs.Open("FMCRAVUL.ARQ", 23, ShareMode::Shared);
  auto reader = fs.Open("FMCRAVUL.ARQ", 23, ShareMode::Shared);
  writer->LockWhole();
  for (int n = 1; n <= 5000; ++n) writer->Write(n, Bytes(23, static_cast<std::uint8_t>(n)));
  writer->Write(2, Bytes(23, 'b'));  // out of order: the earlier run goes out first
  EXPECT_EQ(writer->RecordCount(), 5000);
  Bytes record(23);
  writer->Read(4999, record);  // the writer sees its own writes
  EXPECT_EQ(record, Bytes(23, static_cast<std::uint8_t>(4999)));
  writer->Write(5001, Bytes(23, 'z'));
  writer->UnlockWhole();
  reader->Read(5001, record);
  EXPECT_EQ(record, Bytes(23, 'z'));
  reader->Read(2, record);
  EXPECT_EQ(record, Bytes(23, 'b'));
  reader->Read(3, record);
  EXPECT_EQ(record, Bytes(23, 3));
  EXPECT_EQ(std::filesystem::file_size(t.Data("FMCRAVUL.ARQ")), 5001u * 23);
}

TEST_F(RecordCacheTest, CloseWritesOutWhatIsHeldBack) {
  auto writer = fs.Open("FMESTAT.ARQ", 16, ShareMode::Shared);
  writer->LockWhole();
  for (int n = 1; n <= 14; ++n) writer->Write(n, Bytes(16, 'e'));
  writer->Close();
  EXPECT_EQ(std::filesystem::file_size(t.Data("FMESTAT.ARQ")), 224u);
}

TEST_F(RecordCacheTest, TakingALockDropsWhatWasReadAhead) {
  auto a = fs.Open("FMPARFIN.ARQ", 89, ShareMode::Shared);
  auto b = fs.Open("FMPARFIN.ARQ", 89, ShareMode::Shared);
  a->Write(1, Bytes(89, 'o'));
  a->Write(2, Bytes(89, 'o'));
  Bytes record(89);
  b->Read(2, record);  // b now holds the chunk
  a->LockRecord(1);
  a->Write(1, Bytes(89, 'n'));
  a->UnlockRecord(1);
  b->LockRecord(1);
  b->Read(1, record);
  EXPECT_EQ(record, Bytes(89, 'n'));
}

TEST_F(RecordCacheTest, APassInPlaceUnderALockReadsBackEveryRewrite) {
  std::string before;
  for (int n = 1; n <= 3000; ++n) before += std::string(20, static_cast<char>('a' + n % 26));
  Write(t.Data("FMPROD.ARQ"), before);
  auto file = fs.Open("FMPROD.ARQ", 20, ShareMode::Shared);
  auto other = fs.Open("FMPROD.ARQ", 20, ShareMode::Shared);
  file->LockWhole();
  Bytes record(20);
  for (int n = 1; n <= 3000; ++n) {
    file->Read(n, record);
    ASSERT_EQ(record, Bytes(20, static_cast<std::uint8_t>('a' + n % 26))) << "record " << n;
    file->Write(n, Bytes(20, static_cast<std::uint8_t>(n % 200)));
    file->Read(n, record);
    ASSERT_EQ(record, Bytes(20, static_cast<std::uint8_t>(n % 200))) << "record " << n;
  }
  // Past the end, beyond a gap: the gap reads as zeros, the record as written.
  file->Write(3002, Bytes(20, 'z'));
  EXPECT_EQ(file->RecordCount(), 3002);
  file->Read(3001, record);
  EXPECT_EQ(record, Bytes(20, 0));
  file->Read(3002, record);
  EXPECT_EQ(record, Bytes(20, 'z'));
  file->UnlockWhole();
  for (int n : {1, 1638, 1639, 3000}) {
    other->Read(n, record);
    EXPECT_EQ(record, Bytes(20, static_cast<std::uint8_t>(n % 200))) << "record " << n;
  }
  other->Read(3002, record);
  EXPECT_EQ(record, Bytes(20, 'z'));
}

TEST_F(RecordCacheTest, AnExclusiveOpenKeepsItsLengthAndWritesOutBySyncAndClose) {
  Write(t.Data("FM00019.ARQ"), std::string(28 * 3, 'o'));
  auto file = fs.Open("FM00019.ARQ", 28, ShareMode::Exclusive);
  EXPECT_EQ(file->RecordCount(), 3);
  for (int n = 4; n <= 9; ++n) file->Write(n, Bytes(28, static_cast<std::uint8_t>(n)));
  EXPECT_EQ(file->RecordCount(), 9);
  Bytes record(28);
  file->Read(10, record);
  EXPECT_EQ(record, Bytes(28, 0));
  file->Read(2, record);
  EXPECT_EQ(record, Bytes(28, 'o'));
  file->Read(9, record);
  EXPECT_EQ(record, Bytes(28, 9));
  file->Sync();
  EXPECT_EQ(std::filesystem::file_size(t.Data("FM00019.ARQ")), 9u * 28);
  file->Write(10, Bytes(28, 'x'));
  file->Close();
  file.reset();
  EXPECT_EQ(std::filesystem::file_size(t.Data("FM00019.ARQ")), 10u * 28);
  auto again = fs.Open("FM00019.ARQ", 28, ShareMode::Shared);
  again->Read(10, record);
  EXPECT_EQ(record, Bytes(28, 'x'));
}

}  // namespace
}  // namespace fm
