/*
 * Checks the ZIP64 forms of the ZIP headers, which take over when a count, size or offset outgrows
 * its 16-bit or 32-bit field. The archives are put together straight from the header functions,
 * with empty members or a sparse file, so no gigabytes of data are needed. An entry's fields must
 * be complete before its local header and directory entry are made from them, and the end record
 * comes last. ZipReader, zipinfo and libzip then have to agree on the result.
 */
#include "platform/posix/zip_format.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/archive_fixture.h"
#include "platform/posix/zip_reader.h"

namespace fm::posix {
namespace {

namespace fs = std::filesystem;
using namespace fm::test;

class Zip64Test : public ArchiveTest {};

// An archive of `count` empty members, its headers made as the writer makes
// them.
std::string EmptyMembers(std::size_t count) {
  std::vector<std::uint8_t> archive, directory;
  for (std::size_t i = 0; i < count; ++i) {
    zip::EntryFields e;
    e.name = "F" + std::to_string(100000 + i) + ".ARQ";
    // Taken before the header is appended, when the size so far is the place where this member
    // will start. An 11-letter name makes a header of 41 bytes, so the second member starts at 41.
    e.localOffset = archive.size();
    zip::AppendLocalHeader(archive, e);
    zip::AppendCentralEntry(directory, e);
  }
  // The end record is appended to this same vector, so the directory's own size has to be noted
  // first.
  const std::size_t directorySize = directory.size();
  // The directory follows the members directly, which makes the size of `archive` its offset.
  zip::AppendEnd(directory, count, archive.size(), directorySize);
  archive.insert(archive.end(), directory.begin(), directory.end());
  return std::string(archive.begin(), archive.end());
}

std::int64_t LibzipCount(const fs::path& path) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CHECKCONS | ZIP_RDONLY, &error);
  // libzip's error codes are positive, so a negative result cannot pass for a count and still
  // shows the code.
  if (zip == nullptr) return -error;
  const std::int64_t count = zip_get_num_entries(zip, 0);
  zip_discard(zip);
  return count;
}

TEST_F(Zip64Test, AMemberCountBeyondTheEndRecordsFieldTakesTheZip64EndRecord) {
  // The value 65535 in the 16-bit field means "see the ZIP64 record", so 65534 is the largest
  // count the plain end record can state.
  for (const std::size_t count : {65534u, 65535u}) {
    const fs::path path = root_ / ("MANY" + std::to_string(count) + ".BKP");
    const std::string bytes = EmptyMembers(count);
    WriteBytes(path, bytes);
    const bool zip64 = bytes.find("PK\x06\x06") != std::string::npos;
    EXPECT_EQ(zip64, count >= 65535) << count;

    const CommandResult info = RunCommand("zipinfo -t " + Quoted(path) + " 2>&1");
    EXPECT_EQ(info.status, 0) << count << ": " << info.out;
    // rfind from position 0 matches only at the start of the output, so this asks whether the line
    // begins with the count.
    EXPECT_EQ(info.out.rfind(std::to_string(count) + " files", 0), 0u) << info.out;
    EXPECT_EQ(UnzipTest(path).status, 0) << count;
    EXPECT_EQ(LibzipCount(path), static_cast<std::int64_t>(count));
    const auto reader = ZipReader::Open(path);
    ASSERT_EQ(reader->Members().size(), count);
    EXPECT_EQ(reader->Members().back().name, "F" + std::to_string(100000 + count - 1) + ".ARQ");
  }
}

// A member of more than 4 GiB at an offset beyond 4 GiB, in a sparse file:
// only the headers are written, so only the directory is read back.
TEST_F(Zip64Test, SizesAndOffsetsBeyondFourGiBTakeTheZip64ExtraField) {
  zip::EntryFields small;
  small.name = "FMPARAM.ARQ";
  zip::EntryFields big;
  big.name = "FMHIST.ARQ";
  // That is 4,294,967,312 bytes, 17 more than 32 bits can hold.
  big.size = big.compressedSize = (std::uint64_t{1} << 32) + 16;
  big.localOffset = std::uint64_t{9} << 29;  // 4.5 GiB
  // No data stands behind this CRC; it is only carried through the headers and compared.
  big.crc = 0x12345678;
  big.zip64Sizes = zip::NeedsZip64Sizes(big.size);
  ASSERT_TRUE(big.zip64Sizes);
  ASSERT_FALSE(zip::NeedsZip64Sizes(1u << 31));

  std::vector<std::uint8_t> first, header, directory;
  zip::AppendLocalHeader(first, small);
  zip::AppendLocalHeader(header, big);
  // The directory goes behind data that is never written, at about 8.5 GiB, so its own offset
  // needs ZIP64 too.
  const std::uint64_t directoryOffset = big.localOffset + header.size() + big.compressedSize;
  zip::AppendCentralEntry(directory, small);
  zip::AppendCentralEntry(directory, big);
  const std::size_t directorySize = directory.size();
  zip::AppendEnd(directory, 2, directoryOffset, directorySize);

  const fs::path path = root_ / "SPARSE.BKP";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Writing at an offset far past the end leaves a hole that reads as zeros and, on file systems
  // with sparse files, takes no room.
  auto put = [&](const std::vector<std::uint8_t>& bytes, std::uint64_t at) {
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)),
              static_cast<ssize_t>(bytes.size()));
  };
  put(first, 0);
  put(header, big.localOffset);
  put(directory, directoryOffset);
  ::close(fd);

  const auto reader = ZipReader::Open(path);
  ASSERT_EQ(reader->Members().size(), 2u);
  EXPECT_EQ(reader->Members()[1].name, big.name);
  EXPECT_EQ(reader->Members()[1].size, big.size);
  EXPECT_EQ(reader->Members()[1].crc, big.crc);
  EXPECT_EQ(reader->Entries()[1].localOffset, big.localOffset);
  EXPECT_EQ(reader->Entries()[1].compressedSize, big.compressedSize);
  std::string why;
  // The data starts right behind the local header, whose length here includes the ZIP64 extra
  // field.
  EXPECT_EQ(reader->DataOffset(1, why), big.localOffset + header.size()) << why;

  const CommandResult info = RunCommand("zipinfo -l " + Quoted(path) + " 2>&1");
  EXPECT_EQ(info.status, 0) << info.out;
  EXPECT_NE(info.out.find(std::to_string(big.size)), std::string::npos) << info.out;
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(zip, nullptr) << "libzip error " << error;
  zip_stat_t st;
  ASSERT_EQ(zip_stat_index(zip, 1, 0, &st), 0);
  EXPECT_EQ(st.size, big.size);
  EXPECT_EQ(st.comp_size, big.compressedSize);
  zip_discard(zip);
}

}  // namespace
}  // namespace fm::posix
