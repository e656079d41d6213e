/*
 * Archives small data directories and judges the result from outside: unzip, zipinfo, libzip and
 * the fixture's raw parser read back what the writer made. Tests put files in data_, run
 * Archive(), FailureOf() or the writer itself, then compare the member list, the archive's bytes
 * and what is left in the directory. The failure tests hold the writer to one rule: what stood in
 * the archive's place before stays as it was, and no temporary file remains. Hooks in the options
 * let a test strike at a chosen moment. Resource limits apply to the whole process, so they are
 * put back before results are judged.
 */
#include "platform/posix/zip_archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/test_run.h"
#include "platform/archive_fixture.h"
#include "platform/dos_error.h"
#include "platform/posix/deflate_pipeline.h"
#include "platform/posix/zip_writer.h"

namespace fm::posix {
namespace {

namespace fs = std::filesystem;
using namespace fm::test;

class SafetyArchiveTest : public ArchiveTest {
 protected:
  // Writes the archive, with `threads` threads when not 0.
  std::vector<ArchiveMember> Archive(unsigned threads = 0) const {
    ArchiveWriteOptions options;
    options.threads = threads;
    return WriteSafetyArchive(data_, kArchive, {}, options);
  }
  // The DOS number of the failure of an archive with `options`.
  std::optional<int> FailureOf(const ArchiveWriteOptions& options) const {
    // Only a DosError turns into a number; another exception, such as the pipeline's Cancelled,
    // passes through to the test. An empty result means the archive was written, so success and
    // failure can be compared in one expression.
    try {
      WriteSafetyArchive(data_, kArchive, {}, options);
    } catch (const DosError& e) {
      return e.number;
    }
    return std::nullopt;
  }
};

// Every member as libzip reads it, whole and with its CRC checked.
std::map<std::string, std::string> ReadWithLibzip(const fs::path& archive) {
  std::map<std::string, std::string> members;
  int error = 0;
  // ZIP_CHECKCONS makes libzip compare the directory with the local headers while opening, so a
  // mismatch between them already fails here.
  zip_t* zip = zip_open(archive.c_str(), ZIP_CHECKCONS | ZIP_RDONLY, &error);
  EXPECT_NE(zip, nullptr) << "libzip error " << error;
  // EXPECT_NE does not end the function, and a null handle must not reach the calls below. The
  // empty map then fails the caller's comparison as well, unless the caller expects no members.
  if (zip == nullptr) return members;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    // ZIP_FL_ENC_RAW gives the name's stored bytes; without it libzip may convert them from a
    // guessed encoding.
    const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    EXPECT_NE(file, nullptr) << name;
    if (file == nullptr) continue;
    std::string bytes;
    char buffer[65536];
    // zip_fread returns 0 at the end of the member and -1 on an error, so the value left after the
    // loop tells which of the two ended it.
    zip_int64_t n;
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
    EXPECT_EQ(n, 0) << name << ": " << zip_strerror(zip);  // a CRC error shows here
    zip_fclose(file);
    members[name] = bytes;
  }
  // Closes the archive and drops the handle without writing anything back.
  zip_discard(zip);
  return members;
}

TEST_F(SafetyArchiveTest, HoldsExactlyTheFilesWhoseExtensionBeginsWithA) {
  // The extension is what follows the last dot, in either case: OLD.TXT.ARQ is in, A.B.TXT is out,
  // and ARQ has no dot, so it has no extension. Two names stay out although theirs begins with A:
  // FMENCMOV.$$$.AbCdEf and DOS\PATH.ARQ, whose backslash DOS would take for a directory
  // separator.
  for (const char* name : {"FMPARAM.ARQ", "MOVIM.AMV", "lower.arq", "X.Axx", "VENDAS.ANT", ".Abc",
                           "OLD.TXT.ARQ", "NOTES.TXT", "FMENCMOV.BKP", "NOEXT", "TRAIL.", "A.B.TXT",
                           "ARQ", "FMENCMOV.$$$", "FMENCMOV.$$$.AbCdEf", "DOS\\PATH.ARQ"}) {
    Write(name, std::string("contents of ") + name);
  }
  // From here on the names all match the rule, so only the kind of the file can keep them out.
  // LINK.ARQ even points to a file that is archived under its own name, and must not bring it in
  // twice.
  fs::create_directory(data_ / "SUB.ARQ");
  WriteBytes(data_ / "SUB.ARQ" / "INNER.ARQ", "inner");
  fs::create_symlink("FMPARAM.ARQ", data_ / "LINK.ARQ");
  fs::create_symlink("MISSING.ARQ", data_ / "DANGLING.ARQ");
  fs::create_symlink("SUB.ARQ", data_ / "DIRLINK.ARQ");
  fs::create_symlink("/etc/passwd", data_ / "OUTSIDE.ARQ");
  // A plain open of a FIFO for reading waits until somebody writes to it, so an archiver that
  // opened this one that way would hang rather than fail.
  ASSERT_EQ(::mkfifo((data_ / "PIPE.ARQ").c_str(), 0644), 0);

  const std::vector<ArchiveMember> result = Archive();

  // Members come in byte order, not in the order made: the dot sorts before capitals and capitals
  // before small letters, which puts .Abc first and lower.arq last.
  const std::vector<std::string> expected = {
      ".Abc", "FMPARAM.ARQ", "MOVIM.AMV", "OLD.TXT.ARQ", "VENDAS.ANT", "X.Axx", "lower.arq"};
  EXPECT_EQ(MemberNames(result), expected);
  EXPECT_EQ(NamesOf(ParseArchive(ArchiveBytes())), expected);
}

TEST_F(SafetyArchiveTest, UnzipZipinfoAndLibzipReadEveryFileBackUnchanged) {
  // Pieces of 1 MiB and blocks of 32 KiB: BIG.ARQ spans pieces and has a
  // stretch that does not compress in the middle, RANDBIG.ARQ spans pieces
  // and does not compress at all.
  std::string big =
      RecordLikeBytes(1'300'000, 1) + RandomBytes(70'000, 2) + RecordLikeBytes(1'100'003, 3);
  // BIG.ARQ has 2,470,003 bytes and so takes three pieces; its random stretch, from 1,300,000 to
  // 1,370,000, lies inside the second. The six bytes of .Abc include NUL, CR LF and 0x1A, the DOS
  // end-of-file mark, which a conversion of text would alter. The explicit length keeps the string
  // from ending at its leading NUL.
  const std::map<std::string, std::string> files = {
      {"RANDOM.ARQ", RandomBytes(300 * 1024, 7)},
      {"RANDBIG.ARQ", RandomBytes((1 << 20) + 4321, 8)},
      {"TEXT.AMV", RecordLikeBytes(90'000, 4)},
      {"BIG.ARQ", big},
      {"EMPTY.ARQ", ""},
      {".Abc", std::string("\0\x01\xff\r\n\x1a", 6)},
  };
  for (const auto& [name, bytes] : files) Write(name, bytes);

  const std::vector<ArchiveMember> result = Archive();

  const fs::path archive = data_ / kArchive;
  const CommandResult test = UnzipTest(archive);
  EXPECT_EQ(test.status, 0) << test.out;
  const CommandResult info = RunCommand("zipinfo " + Quoted(archive) + " 2>&1");
  EXPECT_EQ(info.status, 0) << info.out;
  EXPECT_NE(info.out.find("6 files"), std::string::npos) << info.out;
  for (const auto& [name, bytes] : files) {
    // With -p unzip writes the member's bytes to standard output unconverted and without messages,
    // so the output can be compared as it is.
    const CommandResult extracted = RunCommand("unzip -p " + Quoted(archive) + " '" + name + "'");
    EXPECT_EQ(extracted.status, 0) << name;
    EXPECT_TRUE(extracted.out == bytes) << name << " differs after unzip";
  }
  EXPECT_TRUE(ReadWithLibzip(archive) == files) << "libzip reads other bytes";

  // Method 0 is stored and 8 is deflated. Data that deflate cannot shrink is stored, and so are
  // the empty file and the six bytes of .Abc.
  const std::map<std::string, int> methods = {{"RANDOM.ARQ", 0}, {"RANDBIG.ARQ", 0},
                                              {"TEXT.AMV", 8},   {"BIG.ARQ", 8},
                                              {"EMPTY.ARQ", 0},  {".Abc", 0}};
  const std::string bytes = ArchiveBytes();
  const std::vector<RawEntry> entries = ParseArchive(bytes);
  // The loop indexes the parsed entries and the returned members side by side, so a wrong count
  // must end the test here.
  ASSERT_EQ(entries.size(), files.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const RawEntry& e = entries[i];
    // The high byte of the made-by field names the system whose attributes the entry carries, and
    // 0 is MS-DOS. The value 0x20 checked next is the DOS archive attribute.
    EXPECT_EQ(e.madeBy >> 8, 0) << e.name << " not made by DOS";
    EXPECT_EQ(e.externalAttributes, 0x20u) << e.name;
    EXPECT_EQ(e.method, methods.at(e.name)) << e.name;
    // Sizes and CRC in the local header: no data descriptor.
    EXPECT_EQ(e.localFlags & 8, 0) << e.name;
    EXPECT_EQ(e.localCrc, e.centralCrc) << e.name;
    EXPECT_EQ(e.localCompressed, e.centralCompressed) << e.name;
    EXPECT_EQ(e.localSize, e.centralSize) << e.name;
    EXPECT_EQ(e.centralSize, files.at(e.name).size()) << e.name;
    EXPECT_EQ(result[i].size, files.at(e.name).size()) << e.name;
    EXPECT_EQ(result[i].crc, e.centralCrc) << e.name;
    // Each member's data ends where the next header begins.
    const std::size_t next =
        i + 1 < entries.size() ? entries[i + 1].localOffset : U32(bytes, bytes.size() - 22 + 16);
    // For the last member `next` is where the directory starts, read from byte 16 of the end
    // record. That record is the last 22 bytes only while the archive carries no comment. Equality
    // rules out both a gap and an overlap between members.
    EXPECT_EQ(e.dataStart + e.centralCompressed, next) << e.name;
  }
  EXPECT_LT(entries[3].centralCompressed, big.size() / 2) << "BIG.ARQ barely deflated";
}

// A reader that did not write them, Info-ZIP's unzip, tests archives of the
// awkward sizes: more members than the end record can count (the ZIP64 end
// record then), and members on either side of the deflate blocks (32 KiB)
// and of the pieces deflated apart (1 MiB), deflated and stored.
TEST_F(SafetyArchiveTest, UnzipTestsArchivesOfTheAwkwardSizesAsWritten) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
  } cases[2] = {{"more members than 65535", {}}, {"around blocks and pieces", {}}};
  // Numbers from 100,000 up keep the names equally long. Every 97th file is empty, so members
  // without data are mixed with members of one byte, and 65,540 is five more than the 16-bit count
  // can express.
  for (std::size_t i = 0; i < 65'540; ++i)
    cases[0].files["F" + std::to_string(100'000 + i) + ".ARQ"] = i % 97 == 0 ? "" : "r";
  unsigned seed = 1;
  for (const std::size_t size :
       {std::size_t{32767}, std::size_t{32768}, std::size_t{32769}, std::size_t{65536},
        std::size_t{(1 << 20) - 1}, std::size_t{1 << 20}, std::size_t{(1 << 20) + 1},
        std::size_t{(2 << 20) + 32768 + 1}}) {
    // Each size is used twice, as data that compresses and as data that does not, with a new seed
    // each time. The largest, 2,129,921 bytes, is two full pieces, one full block and one byte.
    cases[1].files["D" + std::to_string(size) + ".ARQ"] = RecordLikeBytes(size, ++seed);
    cases[1].files["S" + std::to_string(size) + ".ARQ"] = RandomBytes(size, ++seed);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In memory where there is a file system there: sixty-five thousand
    // files are quicker made and gone.
    const TempDir dir(TempDir::Kind::InMemory);
    for (const auto& [name, bytes] : c.files) WriteBytes(dir.path() / name, bytes);
    ASSERT_EQ(WriteSafetyArchive(dir.path(), kArchive).size(), c.files.size());
    const fs::path archive = dir.path() / kArchive;
    const CommandResult test = RunCommand("unzip -t " + Quoted(archive) + " 2>&1");
    // unzip -t prints a line for each member, so a failure in the first case would otherwise flood
    // the log.
    EXPECT_EQ(test.status, 0) << test.out.substr(0, 2000);
    EXPECT_NE(test.out.find("No errors detected in compressed data"), std::string::npos);
    const CommandResult names = RunCommand("unzip -Z1 " + Quoted(archive));
    // unzip -Z1 prints one bare name to a line, which makes the newlines a count of the members.
    EXPECT_EQ(static_cast<std::size_t>(std::count(names.out.begin(), names.out.end(), '\n')),
              c.files.size());
    // Extraction starts a process for each file: fine for the sixteen of the second case, far too
    // slow for the 65,540 of the first.
    if (c.files.size() > 100) continue;
    for (const auto& [name, bytes] : c.files)
      EXPECT_TRUE(RunCommand("unzip -p " + Quoted(archive) + " " + name).out == bytes) << name;
  }
}

TEST_F(SafetyArchiveTest, SameFilesGiveTheSameBytesWhateverTheOrderMadeAndTheThreads) {
  const std::vector<std::string> names = {"ZETA.ARQ", "ALFA.ARQ", "MEIO.AMV", "beta.arq", ".Aq"};
  const fs::path one = root_ / "ONE";
  const fs::path two = root_ / "TWO";
  fs::create_directory(one);
  fs::create_directory(two);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // ONE gets its files in the order of `names` and TWO in reverse: at i = 0, ZETA.ARQ is made in
    // ONE and .Aq in TWO. The order in which a directory lists its files may follow the order they
    // were made in.
    for (const auto& [dir, k] : {std::pair{one, i}, std::pair{two, names.size() - 1 - i}}) {
      // MEIO.AMV spans three pieces, so that threads take them in any order.
      WriteBytes(dir / names[k],
                 names[k] == "MEIO.AMV" ? RecordLikeBytes(2'500'000, 5) : "record " + names[k]);
      // The time hangs on k, the place of the name, and not on i, so a file has the same stamp in
      // both directories. It has to be set after the write, which sets the time to now; the stamps
      // go into the headers and would make the archives differ.
      const std::time_t when = Utc(2022, 1, 2, 3, 4, 6) + static_cast<std::time_t>(k) * 100;
      const timespec times[2] = {{when, 0}, {when, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, (dir / names[k]).c_str(), times, 0), 0);
    }
  }
  // Returns the bytes rather than the path, because the next run on the same directory replaces
  // the file.
  auto archive = [](const fs::path& dir, unsigned threads) {
    ArchiveWriteOptions options;
    options.threads = threads;
    WriteSafetyArchive(dir, kArchive, {}, options);
    return ReadBytes(dir / kArchive);
  };

  const std::string first = archive(one, 1);
  // Two empty results would be equal too, so the comparisons below mean something only if this one
  // holds.
  EXPECT_FALSE(first.empty());
  EXPECT_TRUE(archive(one, 1) == first) << "a second run differs";
  EXPECT_TRUE(archive(one, 4) == first) << "four threads wrote other bytes";
  EXPECT_TRUE(archive(two, 3) == first) << "creation order changed the archive";
}

TEST_F(SafetyArchiveTest, StampsEachMemberWithItsLocalDosTimeClampedTo1980) {
  // A DOS time packs hours, minutes and halved seconds into 16 bits: 9:34:56 is 9 * 2048 + 34 * 32
  // + 28 = 19548. Odd seconds are therefore lost. The date packs years since 1980, month and day
  // in the same way: 15 June 2021 is 41 * 512 + 6 * 32 + 15 = 21199.
  constexpr auto Time = [](int h, int m, int s) { return (h << 11) | (m << 5) | (s / 2); };
  constexpr auto Date = [](int y, int m, int d) { return ((y - 1980) << 9) | (m << 5) | d; };
  // The rows stand in the order of their names, because row i is compared with member i of the
  // sorted archive.
  struct Case {
    const char* name;
    std::time_t mtime;  // local time is UTC - 3
    int dosTime;
    int dosDate;
  } cases[] = {
      {"T0.ARQ", Utc(2021, 6, 15, 12, 34, 57), Time(9, 34, 56), Date(2021, 6, 15)},
      {"T1.ARQ", Utc(2000, 3, 1, 2, 59, 59), Time(23, 59, 58), Date(2000, 2, 29)},
      {"T2.ARQ", Utc(1980, 1, 1, 3, 0, 1), Time(0, 0, 0), Date(1980, 1, 1)},
      {"T3.ARQ", Utc(1980, 1, 1, 5, 0, 3), Time(2, 0, 2), Date(1980, 1, 1)},
      {"T4.ARQ", Utc(1980, 1, 1, 2, 59, 59), Time(0, 0, 0), Date(1980, 1, 1)},
      {"T5.ARQ", Utc(1979, 6, 15, 12, 0, 0), Time(0, 0, 0), Date(1980, 1, 1)},
      {"T6.ARQ", 0, Time(0, 0, 0), Date(1980, 1, 1)},
      {"T7.ARQ", Utc(2110, 1, 1, 12, 0, 0), Time(23, 59, 58), Date(2107, 12, 31)},
  };
  // T1 crosses midnight: 2:59:59 UTC on 1 March 2000 is 23:59:59 on 29 February there, stamped as
  // second 58. T4 is one second short of 1980 in local time although it is 1980 in UTC, so the
  // clamp must come after the conversion. T7 lies past 2107, the last year that seven bits counted
  // from 1980 can hold, and gets the last stamp there is.
  for (const Case& c : cases) Write(c.name, "x", c.mtime);

  const std::vector<ArchiveMember> result = Archive();

  const std::vector<RawEntry> entries = ParseArchive(ArchiveBytes());
  ASSERT_EQ(entries.size(), std::size(cases));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Case& c = cases[i];
    ASSERT_EQ(entries[i].name, c.name);
    EXPECT_EQ(entries[i].centralTime, c.dosTime) << c.name;
    EXPECT_EQ(entries[i].centralDate, c.dosDate) << c.name;
    EXPECT_EQ(entries[i].localTime, c.dosTime) << c.name;
    EXPECT_EQ(entries[i].localDate, c.dosDate) << c.name;
    EXPECT_EQ(result[i].dosTime, c.dosTime) << c.name;
    EXPECT_EQ(result[i].dosDate, c.dosDate) << c.name;
  }
}

TEST_F(SafetyArchiveTest, StoresNamesAsTheirBytesWithoutTheUtf8Flag) {
  // "CAF\xC3\x89" is valid UTF-8; 0x87 is the code page 850 c-cedilla, not
  // UTF-8 at all. Neither may be flagged as UTF-8, which DOS tools ignore.
  const std::vector<std::string> names = {"CAF\xC3\x89.ARQ", "PLAIN.ARQ", "\x87ODIGO.ARQ"};
  // The list is already in the order the archive must have: std::string compares bytes as
  // unsigned, so 0x87 comes after the P of PLAIN.ARQ.
  for (const auto& name : names) Write(name, "data");

  const std::vector<ArchiveMember> result = Archive();

  EXPECT_EQ(MemberNames(result), names);
  const std::vector<RawEntry> entries = ParseArchive(ArchiveBytes());
  EXPECT_EQ(NamesOf(entries), names);
  for (const RawEntry& e : entries) {
    // Bit 11, 0x800, declares a name to be UTF-8. The local header and the directory each carry
    // their own flags, so both are looked at.
    EXPECT_EQ(e.localFlags & 0x800, 0) << e.name;
    EXPECT_EQ(e.centralFlags & 0x800, 0) << e.name;
  }
  const CommandResult test = UnzipTest(data_ / kArchive);
  EXPECT_EQ(test.status, 0) << test.out;
}

TEST_F(SafetyArchiveTest, ReplacesThePreviousArchiveAndLeavesNoTemporaryFile) {
  // The old content is no archive at all, so the writer cannot depend on being able to read what
  // it replaces.
  WriteBytes(data_ / kArchive, "an archive of yesterday");
  Write("FMPARAM.ARQ", "today");

  Archive();
  EXPECT_EQ(NamesOf(ParseArchive(ArchiveBytes())), std::vector<std::string>{"FMPARAM.ARQ"});

  Write("ESTOQUE.ARQ", "stock");
  Archive();
  EXPECT_EQ(NamesOf(ParseArchive(ArchiveBytes())),
            (std::vector<std::string>{"ESTOQUE.ARQ", "FMPARAM.ARQ"}));
  // The archive lies among the data files but is not a member of itself on the second run, since
  // its extension begins with B. A leftover temporary file would show up in this listing.
  EXPECT_EQ(DirectoryListing(data_),
            (std::vector<std::string>{"ESTOQUE.ARQ", "FMENCMOV.BKP", "FMPARAM.ARQ"}));
}

// A large shop has thousands of data files, more than a process may usually
// hold open (1024): each is open only while it is read.
TEST_F(SafetyArchiveTest, ArchivesMoreFilesThanMayBeOpenAtOnce) {
  for (int i = 0; i < 300; ++i) Write("FM" + std::to_string(10000 + i) + ".ARQ", "record");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit few = saved;
  // Only the soft limit is lowered. The hard limit stays, so a process without privileges can
  // raise the soft one again afterwards.
  few.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  // The outcome is only noted while the limit is low, and judged once the old one is back.
  std::optional<int> number;
  std::size_t members = 0;
  try {
    members = Archive(4).size();
  } catch (const DosError& e) {
    number = e.number;
  }
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(number, std::nullopt);
  EXPECT_EQ(members, 300u);
}

TEST_F(SafetyArchiveTest, DiskFullAtAnyPointKeepsThePreviousArchiveAndNoTemporaryFile) {
  Write("FMPARAM.ARQ", "small");
  Write("HISTORY.ARQ", RecordLikeBytes(2'300'000, 11));  // a header written last
  Write("ZRANDOM.ARQ", RandomBytes(100'000, 12));
  // This run without a limit gives both the bytes that must survive and the offsets the limits
  // below aim at. The files do not change, so each later attempt lays out the same archive and
  // hits its limit at the intended place.
  Archive();
  const std::string previous = ArchiveBytes();
  const std::uint64_t size = previous.size();
  const std::vector<RawEntry> entries = ParseArchive(previous);
  ASSERT_EQ(entries.size(), 3u);

  // A file size limit is a full disk that even root cannot write past.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // A write past the limit raises SIGXFSZ, which by default kills the process. Ignored, it leaves
  // the write to fail with EFBIG, which the writer can report.
  const auto savedHandler = ::signal(SIGXFSZ, SIG_IGN);
  // The limits run from not one byte, through the first local header, the middle of deflated data
  // and the start of stored data, to the directory. The last lets all but one byte through, so
  // even a failure of the very last write must not go unnoticed.
  const std::uint64_t limits[] = {0,
                                  10,
                                  entries[1].localOffset + 3,  // the room left for a header
                                  entries[1].dataStart + entries[1].centralCompressed / 2,
                                  entries[2].dataStart + 5,
                                  size - 60,  // in the directory
                                  size - 1};
  for (const std::uint64_t limit : limits) {
    rlimit small = saved;
    small.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Tried while the limit holds and checked after it is lifted, since the limit would also stop
    // the test's own output when that goes to a file.
    const std::optional<int> number = FailureOf({});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(number, dos::kDiskFull) << "limit " << limit;
    EXPECT_TRUE(ArchiveBytes() == previous) << "limit " << limit << ": previous archive changed";
    EXPECT_EQ(DirectoryListing(data_), (std::vector<std::string>{"FMENCMOV.BKP", "FMPARAM.ARQ",
                                                                 "HISTORY.ARQ", "ZRANDOM.ARQ"}))
        << "limit " << limit;
  }
  ::signal(SIGXFSZ, savedHandler);
}

TEST_F(SafetyArchiveTest, DamageOnTheDiskIsFoundBeforeThePreviousArchiveIsReplaced) {
  Write("FMPARAM.ARQ", RecordLikeBytes(5'000, 21));
  Write("FMPROD.ARQ", RecordLikeBytes(1'500'000, 22));
  Write("RANDOM.AMV", RandomBytes(20'000, 23));
  Archive();
  const std::string previous = ArchiveBytes();
  const std::vector<RawEntry> entries = ParseArchive(previous);
  // Where the directory starts, from byte 16 of the end record in the last 22 bytes.
  const std::size_t directory = U32(previous, previous.size() - 22 + 16);

  // The offsets come from the undamaged archive and fit the new temporary file because the same
  // files give the same bytes. A local header's name starts at byte 30, so 31 is its second
  // letter. Byte 16 of a directory entry begins its CRC, and six bytes before the end lies the
  // directory's offset in the end record.
  struct Case {
    const char* what;
    std::int64_t at;  // the byte flipped; -1: cut one byte off the end; -2: one byte more
  } cases[] = {
      {"deflated data",
       static_cast<std::int64_t>(entries[1].dataStart + entries[1].centralCompressed * 2 / 3)},
      {"stored data", static_cast<std::int64_t>(entries[2].dataStart + 10)},
      {"a local header's name", static_cast<std::int64_t>(entries[0].localOffset + 31)},
      {"the directory", static_cast<std::int64_t>(directory + 16)},
      {"the end record", static_cast<std::int64_t>(previous.size() - 6)},
      {"one byte cut off", -1},
      {"one byte more", -2},
  };
  for (const Case& c : cases) {
    ArchiveWriteOptions options;
    options.hooks.beforeStep = [&](ArchiveStep step, std::size_t) {
      // The hook is called for other steps too. At Written the temporary file is complete but has
      // not yet taken the archive's place, so the damage stands for a disk that kept something
      // else than was written.
      if (step != ArchiveStep::Written) return;
      const fs::path temporary = data_ / kTemporary;
      std::string bytes = ReadBytes(temporary);
      if (c.at == -1) {
        bytes.pop_back();
      } else if (c.at == -2) {
        bytes.push_back('\0');
      } else {
        // Flipping one bit with XOR changes the byte whatever its value was; storing a fixed value
        // might leave it as it was.
        bytes.at(static_cast<std::size_t>(c.at)) ^= 0x04;
      }
      WriteBytes(temporary, bytes);
    };
    EXPECT_EQ(FailureOf(options), dos::kPathFileAccess) << c.what;
    EXPECT_TRUE(ArchiveBytes() == previous) << c.what << ": previous archive changed";
    EXPECT_FALSE(fs::exists(data_ / kTemporary)) << c.what;
  }
}

TEST_F(SafetyArchiveTest, AFileThatOnlyGrewWhileArchivedGivesItsListedBytes) {
  // Another PC appends a sale to a movement file while the archive is being
  // written: its bytes as listed are an earlier state of it, and the closing
  // goes on. A file replaced or cut short meanwhile has no such state.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
    std::optional<int> failure;
  };
  // "Replaced" leaves exactly the 24 bytes that "appended" does, so the content cannot tell the
  // two apart: the rename puts another file under the listed name. "Cut short" leaves 3 bytes
  // where 16 were listed.
  const std::vector<Case> cases = {
      {"appended", [](const fs::path& p) { WriteBytes(p, ReadBytes(p) + "NEXTSALE"); },
       std::nullopt},
      {"cut short", [](const fs::path& p) { fs::resize_file(p, 3); }, dos::kPathFileAccess},
      {"replaced",
       [](const fs::path& p) {
         WriteBytes(p.string() + ".new", "SALE0001SALE0002NEXTSALE");
         fs::rename(p.string() + ".new", p);
       },
       dos::kPathFileAccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both files are written anew in each round, because the round before left the movement file
    // changed.
    Write("FMPARAM.ARQ", "param");
    Write("FMVVISTA.AMV", "SALE0001SALE0002");
    ArchiveWriteOptions options;
    // The listed size picks the file: only the movement file has 16 bytes, FMPARAM.ARQ has 5. The
    // change thus falls between listing the file and reading it.
    options.beforeRead = [&](std::size_t, std::uint64_t bytes) {
      if (bytes == 16) c.change(data_ / "FMVVISTA.AMV");
    };
    EXPECT_EQ(FailureOf(options), c.failure);
    if (c.failure) continue;
    const auto members = ReadWithLibzip(data_ / kArchive);
    EXPECT_EQ(members.at("FMVVISTA.AMV"), "SALE0001SALE0002");
    EXPECT_EQ(members.at("FMPARAM.ARQ"), "param");
  }
}

TEST_F(SafetyArchiveTest, FailureToPutTheArchiveInPlaceRemovesTheTemporaryFile) {
  // A directory in the archive's place makes the final rename fail, after the
  // temporary archive was written and checked.
  fs::create_directory(data_ / kArchive);
  // The file inside shows afterwards that the directory was neither emptied nor moved away to make
  // room.
  WriteBytes(data_ / kArchive / "KEEP", "kept");
  Write("FMPARAM.ARQ", "today");
  EXPECT_EQ(FailureOf({}), dos::kPathFileAccess);
  EXPECT_EQ(DirectoryListing(data_), (std::vector<std::string>{"FMENCMOV.BKP", "FMPARAM.ARQ"}));
  EXPECT_EQ(ReadBytes(data_ / kArchive / "KEEP"), "kept");
}

TEST_F(SafetyArchiveTest, MissingDataDirectoryFailsWithPathFileAccessError) {
  const fs::path gone = root_ / "GONE";
  try {
    WriteSafetyArchive(gone, kArchive);
    ADD_FAILURE() << "no error";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number, dos::kPathFileAccess) << e.what();
  }
  // The failed attempt must not have created the directory it was pointed at.
  EXPECT_FALSE(fs::exists(gone));
}

TEST_F(SafetyArchiveTest, WithoutMatchingFilesWritesAValidEmptyArchive) {
  WriteBytes(data_ / kArchive, "an archive of yesterday");
  Write("NOTES.TXT", "not a data file");
  fs::create_directory(data_ / "OLD.ARQ");

  EXPECT_TRUE(Archive().empty());

  // An empty archive is the end record alone: four bytes of signature, then 18 zero bytes for the
  // counts, the directory's size and offset and the comment's length.
  EXPECT_EQ(ArchiveBytes(), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  EXPECT_TRUE(ReadWithLibzip(data_ / kArchive).empty());
  // unzip -t and zipinfo warn about an empty archive and exit with 1; a file
  // that is no archive at all gives 9.
  const CommandResult info = RunCommand("zipinfo " + Quoted(data_ / kArchive) + " 2>&1");
  EXPECT_EQ(info.status, 1) << info.out;
  EXPECT_NE(info.out.find("number of entries: 0"), std::string::npos) << info.out;
}

TEST_F(SafetyArchiveTest, BegunInTheBackgroundAFailureShowsAtFinishAndABeginAfterItStartsAgain) {
  WriteBytes(data_ / kArchive, "an archive of yesterday");
  Write("A1.ARQ", RecordLikeBytes(1'500'000, 31));
  Write("A2.ARQ", "second");
  Write("A3.ARQ", "third");
  // The first call that matches takes this from 1 to 0 and throws; the second run finds 0 and
  // passes. It is atomic because the hook may run on another thread than the test's.
  std::atomic<int> failures{1};
  ArchiveWriteOptions options;
  options.hooks.beforeStep = [&](ArchiveStep step, std::size_t member) {
    if (step == ArchiveStep::Member && member == 2 && failures-- > 0) {
      throw DosError(dos::kDeviceIo, "the disk failed");
    }
  };
  ZipArchive archive(data_, options);

  // Begin returns normally although this run is bound to fail. The error is kept and thrown by
  // Finish, on the caller's thread.
  archive.Begin(kArchive, {});
  try {
    archive.Finish();
    ADD_FAILURE() << "the failure went unreported";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number, dos::kDeviceIo) << e.what();
  }
  EXPECT_EQ(ArchiveBytes(), "an archive of yesterday");
  EXPECT_FALSE(fs::exists(data_ / kTemporary));

  // The same object is used again, so nothing of the failed run may linger in it.
  archive.Begin(kArchive, {});
  const std::vector<ArchiveMember> members = archive.Finish();
  EXPECT_EQ(MemberNames(members), (std::vector<std::string>{"A1.ARQ", "A2.ARQ", "A3.ARQ"}));
  EXPECT_EQ(UnzipTest(data_ / kArchive).status, 0);
  // Each Finish needs a Begin of its own: the result was handed out above, and a second call is an
  // error in the caller, hence not a DosError.
  EXPECT_THROW(archive.Finish(), std::logic_error) << "finished twice";
}

TEST_F(SafetyArchiveTest, AnAbandonedArchiveLeavesThePreviousOneAndNoTemporaryFile) {
  WriteBytes(data_ / kArchive, "an archive of yesterday");
  Write("A1.ARQ", RecordLikeBytes(1'200'000, 41));
  Write("A2.ARQ", RecordLikeBytes(1'200'000, 42));
  Write("A3.ARQ", "third");

  // Abandoned while its second member is written.
  std::atomic<bool> cancel{false};
  ArchiveWriteOptions options;
  options.hooks.beforeStep = [&](ArchiveStep step, std::size_t member) {
    if (step == ArchiveStep::Member && member == 2) cancel = true;
  };
  // Giving up has an exception type of its own, so a caller can tell it from a failure of the
  // disk.
  EXPECT_THROW(WriteSafetyArchive(data_, kArchive, {}, options, &cancel),
               DeflatePipeline::Cancelled);
  EXPECT_EQ(ArchiveBytes(), "an archive of yesterday");
  EXPECT_FALSE(fs::exists(data_ / kTemporary));

  // Dropped at once after Begin: whether its work had gone far or not, it is
  // over when the archive is gone, with nothing left half done.
  {
    ZipArchive archive(data_);
    archive.Begin(kArchive, {});
  }
  EXPECT_FALSE(fs::exists(data_ / kTemporary));
  // How far the work got depends on timing, so two outcomes are right: the old bytes untouched, or
  // a complete new archive that unzip accepts.
  if (ArchiveBytes() != "an archive of yesterday") {
    EXPECT_EQ(UnzipTest(data_ / kArchive).status, 0);
  }
}

}  // namespace
}  // namespace fm::posix
