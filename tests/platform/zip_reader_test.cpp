/*
 * Checks that the archive reader lists, verifies and extracts what the writer or libzip wrote, and
 * how it reacts to files that are not as they should be. The fixture writes one good archive and
 * keeps it as source files, returned members, raw bytes and parsed entries; tests compare the
 * reader with these or change a copy of the bytes at offsets taken from them. A file that is no
 * archive must be refused on opening, while damage to one member must leave the others readable.
 */
#include "platform/posix/zip_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/archive_fixture.h"
#include "platform/dos_error.h"
#include "platform/posix/zip_archive.h"
#include "platform/posix/zip_writer.h"

namespace fm::posix {
namespace {

namespace fs = std::filesystem;
using namespace fm::test;

// A safety archive of three members (stored, deflated in one piece, deflated
// in two) read by the reader the support restores with.
class ArchiveReaderTest : public ArchiveTest {
 protected:
  // The base class goes first, since Write needs its data directory. The map sorts by name as the
  // archive does, so index 0 is the stored member, 1 the one in two pieces and 2 the one in a
  // single piece. A failed assertion here keeps the test body from running, so tests may index the
  // three entries freely.
  void SetUp() override {
    ArchiveTest::SetUp();
    files_ = {{"FMCONV.ARQ", RandomBytes(20'000, 1)},
              {"FMPROD.ARQ", RecordLikeBytes(1'400'000, 2)},
              {"FMVVISTA.AMV", RecordLikeBytes(30'000, 3)}};
    for (const auto& [name, bytes] : files_) Write(name, bytes);
    written_ = WriteSafetyArchive(data_, kArchive);
    bytes_ = ArchiveBytes();
    entries_ = ParseArchive(bytes_);
    ASSERT_EQ(entries_.size(), 3u);
  }

  std::string Extracted(ArchiveReader& reader, std::size_t index) const {
    std::string out;
    // Extract hands the member over in pieces, which are joined here. For a damaged member its
    // DosError passes through to the caller, and what was collected is lost.
    reader.Extract(index, [&](std::span<const std::uint8_t> piece) {
      EXPECT_LE(piece.size(), 64u * 1024) << "a piece larger than promised";
      out.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    });
    return out;
  }
  // The archive's bytes with `change` made, as a file of its own.
  fs::path Damaged(const std::function<void(std::string&)>& change) const {
    // The change is made to a copy, so bytes_ and the archive in the data directory stay whole.
    std::string bytes = bytes_;
    change(bytes);
    const fs::path path = root_ / "DAMAGED.BKP";
    WriteBytes(path, bytes);
    return path;
  }
  // The end record is the last 22 bytes, as the archive has no comment, and its byte 16 begins the
  // directory's offset.
  std::size_t DirectoryOffset() const { return U32(bytes_, bytes_.size() - 22 + 16); }

  std::map<std::string, std::string> files_;
  std::vector<ArchiveMember> written_;
  std::string bytes_;
  std::vector<RawEntry> entries_;
};

TEST_F(ArchiveReaderTest, ListsChecksAndExtractsWhatTheWriterWrote) {
  ZipArchive archive(data_);
  const std::unique_ptr<ArchiveReader> reader = archive.Open("fmencmov.bkp");  // any case

  // The directory alone must give back the same members, in the same order, that the writer
  // returned.
  EXPECT_EQ(reader->Members(), written_);
  for (std::size_t i = 0; i < written_.size(); ++i) {
    EXPECT_EQ(written_[i].dosDate, entries_[i].centralDate);
    EXPECT_EQ(written_[i].dosTime, entries_[i].centralTime);
  }
  struct stat st {};
  ASSERT_EQ(::stat((data_ / kArchive).c_str(), &st), 0);
  // The archive's date is the modification time of its file, not a stamp of one of its members.
  EXPECT_EQ(reader->Modified(), st.st_mtime);
  EXPECT_TRUE(reader->Check().empty());
  for (std::size_t i = 0; i < written_.size(); ++i) {
    EXPECT_TRUE(Extracted(*reader, i) == files_.at(written_[i].name)) << written_[i].name;
  }
}

TEST_F(ArchiveReaderTest, ReadsAnArchiveLibzipWrote) {
  const fs::path path = root_ / "LIBZIP.ZIP";
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  for (const auto& [name, bytes] : files_) {
    // The final 0 tells libzip not to free the buffer. It reads the bytes only in zip_close, so
    // they must live until then; files_ does.
    zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
    ASSERT_GE(zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_CP437), 0);
  }
  // libzip compresses and writes the file here; before this call there is nothing to open.
  ASSERT_EQ(zip_close(zip), 0);

  ZipArchive archive(data_);
  // The file lies outside the data directory, so it is opened by its full path instead of by name.
  const std::unique_ptr<ArchiveReader> reader = archive.OpenHostPath(path);
  ASSERT_EQ(reader->Members().size(), files_.size());
  EXPECT_TRUE(reader->Check().empty());
  for (std::size_t i = 0; i < reader->Members().size(); ++i) {
    const ArchiveMember& m = reader->Members()[i];
    // Looked up by name, so the test does not depend on the order in which libzip puts the
    // members.
    EXPECT_EQ(m.size, files_.at(m.name).size()) << m.name;
    EXPECT_TRUE(Extracted(*reader, i) == files_.at(m.name)) << m.name;
  }
}

TEST_F(ArchiveReaderTest, RefusesWhatIsNoReadableArchive) {
  // Neither file holds an end record: one has no bytes at all, the other is five thousand times
  // the letter x.
  WriteBytes(root_ / "EMPTY.BKP", "");
  WriteBytes(root_ / "TEXT.BKP", std::string(5000, 'x'));
  struct Case {
    const char* what;
    fs::path path;
    int number;
  } cases[] = {
      {"missing", root_ / "NONE.BKP", dos::kFileNotFound},
      {"a directory", data_, dos::kPathFileAccess},
      {"empty", root_ / "EMPTY.BKP", dos::kPathFileAccess},
      {"not an archive", root_ / "TEXT.BKP", dos::kPathFileAccess},
      {"cut short by one byte", Damaged([](std::string& b) { b.pop_back(); }),
       dos::kPathFileAccess},
      {"cut in its directory", Damaged([&](std::string& b) { b.resize(DirectoryOffset() + 50); }),
       dos::kPathFileAccess},
      {"cut in a member", Damaged([&](std::string& b) { b.resize(entries_[1].dataStart + 99); }),
       dos::kPathFileAccess},
      {"a member more in the end record",
       Damaged([&](std::string& b) { b[b.size() - 22 + 10]++, b[b.size() - 22 + 8]++; }),
       dos::kPathFileAccess},
      {"the directory's offset moved", Damaged([&](std::string& b) { b[b.size() - 22 + 16]++; }),
       dos::kPathFileAccess},
      {"the directory's size wrong", Damaged([&](std::string& b) { b[b.size() - 22 + 12]--; }),
       dos::kPathFileAccess},
      {"an entry's name longer than the directory",
       Damaged([&](std::string& b) { b[DirectoryOffset() + 29] = 0x40; }), dos::kPathFileAccess},
  };
  ZipArchive archive(data_);
  for (const Case& c : cases) {
    try {
      archive.OpenHostPath(c.path);
      ADD_FAILURE() << c.what << ": opened";
    } catch (const DosError& e) {
      EXPECT_EQ(e.number, c.number) << c.what << ": " << e.what();
    }
  }
}

TEST_F(ArchiveReaderTest, NamesTheDamagedMemberAndRefusesToExtractIt) {
  // Finds the directory entry of member i by stepping over those before it, each 46 bytes and its
  // name, as they have no extra field or comment. With two names of 10 letters, entry 1 starts 56
  // bytes into the directory and entry 2 at 112.
  auto central = [&](std::size_t i) {
    std::size_t at = DirectoryOffset();
    for (std::size_t k = 0; k < i; ++k) at += 46 + entries_[k].name.size();
    return at;
  };
  // In a directory entry the method is at byte 10, the CRC at 16, the size at 24 and the header's
  // offset at 42; in a local header the method is at 8, the CRC at 14 and the name at 30. The
  // method and the compressed size are changed in both places alike, so comparing the two headers
  // cannot reveal them: 9 is neither stored nor deflated, and 0x40 in the second byte makes the
  // size at least 16,384.
  struct Case {
    const char* what;
    std::size_t member;
    std::function<void(std::string&)> change;
  } cases[] = {
      {"a byte of stored data", 0, [&](std::string& b) { b[entries_[0].dataStart + 5] ^= 1; }},
      {"a byte of deflated data", 1,
       [&](std::string& b) { b[entries_[1].dataStart + entries_[1].centralCompressed / 2] ^= 8; }},
      {"the last byte of deflated data", 2,
       [&](std::string& b) { b[entries_[2].dataStart + entries_[2].centralCompressed - 1] ^= 1; }},
      {"the directory's CRC", 1, [&](std::string& b) { b[central(1) + 16] ^= 1; }},
      {"the directory's size", 2, [&](std::string& b) { b[central(2) + 24]++; }},
      {"the directory's place of a header", 1, [&](std::string& b) { b[central(1) + 42] += 2; }},
      {"the local header's name", 0, [&](std::string& b) { b[entries_[0].localOffset + 30] ^= 1; }},
      {"the local header's CRC", 2, [&](std::string& b) { b[entries_[2].localOffset + 14] ^= 1; }},
      {"the method", 1,
       [&](std::string& b) { b[entries_[1].localOffset + 8] = b[central(1) + 10] = 9; }},
      {"the compressed size runs into the directory", 2,
       [&](std::string& b) { b[central(2) + 21] = b[entries_[2].localOffset + 19] = 0x40; }},
  };
  ZipArchive archive(data_);
  for (const Case& c : cases) {
    // Opening must succeed in spite of the damage, since a support person may still want the
    // members that are whole.
    const std::unique_ptr<ArchiveReader> reader = archive.OpenHostPath(Damaged(c.change));
    const std::vector<ArchiveDamage> damage = reader->Check();
    // Exactly one report: the damage must neither be missed nor be blamed on a neighbour.
    ASSERT_EQ(damage.size(), 1u) << c.what;
    EXPECT_EQ(damage[0].member, written_[c.member].name) << c.what;
    EXPECT_FALSE(damage[0].what.empty()) << c.what;
    try {
      Extracted(*reader, c.member);
      ADD_FAILURE() << c.what << ": extracted";
    } catch (const DosError& e) {
      EXPECT_EQ(e.number, dos::kPathFileAccess) << c.what;
      // The message has to name the member, so that whoever reads it knows which file could not be
      // restored.
      EXPECT_NE(std::string(e.what()).find(written_[c.member].name), std::string::npos)
          << c.what << ": " << e.what();
    }
    // The same reader is used on after its refusal, so a failed extraction must not spoil those
    // that follow.
    for (std::size_t i = 0; i < written_.size(); ++i) {
      if (i != c.member) {
        EXPECT_TRUE(Extracted(*reader, i) == files_.at(written_[i].name)) << c.what;
      }
    }
  }
}

}  // namespace
}  // namespace fm::posix
