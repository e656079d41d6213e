#include "platform/posix/zip_archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos_error.h"

namespace fm::posix {
namespace {

namespace fs = std::filesystem;

constexpr char kArchive[] = "FMENCMOV.BKP";

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

void SetMtime(const fs::path& path, std::time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return ::timegm(&tm);
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  for (auto& c : bytes) c = static_cast<char>(gen());
  return bytes;
}

struct CommandResult {
  int status;
  std::string output;
};

CommandResult RunCommand(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, ""};
  std::string output;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// One member as the archive's own headers describe it, read byte by byte so
// that the test does not take libzip's word for what libzip wrote.
struct RawEntry {
  std::string name;
  std::uint16_t madeBy;
  std::uint16_t centralFlags;
  std::uint16_t localFlags;
  std::uint16_t method;
  std::uint16_t centralTime, centralDate;
  std::uint16_t localTime, localDate;
  std::uint32_t externalAttributes;
  std::uint32_t localOffset;
};

std::uint16_t U16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b.at(at)) |
                                    static_cast<unsigned char>(b.at(at + 1)) << 8);
}
std::uint32_t U32(const std::string& b, std::size_t at) {
  return U16(b, at) | static_cast<std::uint32_t>(U16(b, at + 2)) << 16;
}

// The archive carries no comment, so its end record is its last 22 bytes.
std::vector<RawEntry> ParseArchive(const std::string& b) {
  std::vector<RawEntry> entries;
  EXPECT_GE(b.size(), 22u);
  if (b.size() < 22) return entries;
  const std::size_t end = b.size() - 22;
  EXPECT_EQ(U32(b, end), 0x06054b50u);
  const std::uint16_t count = U16(b, end + 10);
  std::size_t at = U32(b, end + 16);
  for (std::uint16_t i = 0; i < count; ++i) {
    EXPECT_EQ(U32(b, at), 0x02014b50u);
    RawEntry e{};
    e.madeBy = U16(b, at + 4);
    e.centralFlags = U16(b, at + 8);
    e.method = U16(b, at + 10);
    e.centralTime = U16(b, at + 12);
    e.centralDate = U16(b, at + 14);
    const std::uint16_t nameLength = U16(b, at + 28);
    const std::uint16_t extraLength = U16(b, at + 30);
    const std::uint16_t commentLength = U16(b, at + 32);
    e.externalAttributes = U32(b, at + 38);
    e.localOffset = U32(b, at + 42);
    e.name = b.substr(at + 46, nameLength);
    EXPECT_EQ(U32(b, e.localOffset), 0x04034b50u);
    e.localFlags = U16(b, e.localOffset + 6);
    e.localTime = U16(b, e.localOffset + 10);
    e.localDate = U16(b, e.localOffset + 12);
    entries.push_back(e);
    at += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}

std::vector<std::string> NamesOf(const std::vector<RawEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

std::vector<std::string> DirectoryListing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets a fresh directory and a time zone three hours behind UTC, so
// that a timestamp taken in UTC instead of local time shows.
class SafetyArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) savedTz_ = tz;
    ::setenv("TZ", "FMT3", 1);
    ::tzset();
    std::string pattern = (fs::temp_directory_path() / "fmzipXXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    data_ = root_ / "DADOS";
    fs::create_directory(data_);
  }
  void TearDown() override {
    fs::remove_all(root_);
    if (savedTz_) {
      ::setenv("TZ", savedTz_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  void Write(const std::string& name, const std::string& bytes,
             std::time_t mtime = Utc(2023, 3, 14, 15, 9, 26)) {
    WriteBytes(data_ / name, bytes);
    SetMtime(data_ / name, mtime);
  }
  std::string ArchiveBytes() const { return ReadBytes(data_ / kArchive); }

  fs::path root_;
  fs::path data_;
  std::optional<std::string> savedTz_;
};

TEST_F(SafetyArchiveTest, HoldsExactlyTheFilesWhoseExtensionBeginsWithA) {
  for (const char* name : {"FMPARAM.ARQ", "MOVIM.AMV", "lower.arq", "X.Axx", "VENDAS.ANT", ".Abc",
                           "OLD.TXT.ARQ", "NOTES.TXT", "FMENCMOV.BKP", "NOEXT", "TRAIL.", "A.B.TXT",
                           "ARQ", "FMENCMOV.$$$", "FMENCMOV.$$$.AbCdEf"}) {
    Write(name, std::string("contents of ") + name);
  }
  fs::create_directory(data_ / "SUB.ARQ");
  WriteBytes(data_ / "SUB.ARQ" / "INNER.ARQ", "inner");
  fs::create_symlink("FMPARAM.ARQ", data_ / "LINK.ARQ");
  fs::create_symlink("MISSING.ARQ", data_ / "DANGLING.ARQ");
  fs::create_symlink("SUB.ARQ", data_ / "DIRLINK.ARQ");
  fs::create_symlink("/etc/passwd", data_ / "OUTSIDE.ARQ");
  ASSERT_EQ(::mkfifo((data_ / "PIPE.ARQ").c_str(), 0644), 0);

  const ArchiveResult result = WriteSafetyArchive(data_, kArchive);

  const std::vector<std::string> expected = {
      ".Abc", "FMPARAM.ARQ", "MOVIM.AMV", "OLD.TXT.ARQ", "VENDAS.ANT", "X.Axx", "lower.arq"};
  EXPECT_EQ(result.members, expected);
  EXPECT_EQ(NamesOf(ParseArchive(ArchiveBytes())), expected);
}

TEST_F(SafetyArchiveTest, UnzipAcceptsItAndExtractsEveryFileUnchanged) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "PRODUTO " + std::to_string(i % 97) + " ESTOQUE\r\n";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"RANDOM.ARQ", RandomBytes(300 * 1024, 7)},
      {"TEXT.AMV", text},
      {"EMPTY.ARQ", ""},
      {".Abc", std::string("\0\x01\xff\r\n\x1a", 6)},
  };
  for (const auto& [name, bytes] : files) Write(name, bytes);

  WriteSafetyArchive(data_, kArchive);

  const std::string archive = (data_ / kArchive).string();
  const CommandResult test = RunCommand("unzip -t -qq '" + archive + "' 2>&1");
  EXPECT_EQ(test.status, 0) << test.output;
  for (const auto& [name, bytes] : files) {
    const CommandResult extracted = RunCommand("unzip -p '" + archive + "' '" + name + "'");
    EXPECT_EQ(extracted.status, 0) << name;
    EXPECT_TRUE(extracted.output == bytes) << name << " differs after extraction";
  }
  for (const RawEntry& e : ParseArchive(ReadBytes(archive))) {
    EXPECT_EQ(e.madeBy >> 8, 0) << e.name << " not made by DOS";
    EXPECT_EQ(e.externalAttributes, 0x20u) << e.name;
    if (e.name == "TEXT.AMV") {
      EXPECT_EQ(e.method, 8) << "text is not deflated";
    }
  }
}

TEST_F(SafetyArchiveTest, SameFilesGiveTheSameBytesWhateverTheOrderTheyWereMade) {
  const std::vector<std::string> names = {"ZETA.ARQ", "ALFA.ARQ", "MEIO.AMV", "beta.arq", ".Aq"};
  const fs::path one = root_ / "ONE";
  const fs::path two = root_ / "TWO";
  fs::create_directory(one);
  fs::create_directory(two);
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (const auto& [dir, k] : {std::pair{one, i}, std::pair{two, names.size() - 1 - i}}) {
      WriteBytes(dir / names[k], "record " + names[k]);
      SetMtime(dir / names[k], Utc(2022, 1, 2, 3, 4, 6) + static_cast<std::time_t>(k) * 100);
    }
  }

  WriteSafetyArchive(one, kArchive);
  const std::string first = ReadBytes(one / kArchive);
  WriteSafetyArchive(one, kArchive);
  WriteSafetyArchive(two, kArchive);

  EXPECT_FALSE(first.empty());
  EXPECT_TRUE(ReadBytes(one / kArchive) == first) << "a second run differs";
  EXPECT_TRUE(ReadBytes(two / kArchive) == first) << "creation order changed the archive";
}

TEST_F(SafetyArchiveTest, StampsEachMemberWithItsLocalDosTimeClampedTo1980) {
  constexpr auto Time = [](int h, int m, int s) { return (h << 11) | (m << 5) | (s / 2); };
  constexpr auto Date = [](int y, int m, int d) { return ((y - 1980) << 9) | (m << 5) | d; };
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
  };
  for (const Case& c : cases) Write(c.name, "x", c.mtime);

  WriteSafetyArchive(data_, kArchive);

  const std::vector<RawEntry> entries = ParseArchive(ArchiveBytes());
  ASSERT_EQ(entries.size(), std::size(cases));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Case& c = cases[i];
    ASSERT_EQ(entries[i].name, c.name);
    EXPECT_EQ(entries[i].centralTime, c.dosTime) << c.name;
    EXPECT_EQ(entries[i].centralDate, c.dosDate) << c.name;
    EXPECT_EQ(entries[i].localTime, c.dosTime) << c.name;
    EXPECT_EQ(entries[i].localDate, c.dosDate) << c.name;
  }
}

TEST_F(SafetyArchiveTest, StoresNamesAsTheirBytesWithoutTheUtf8Flag) {
  // "CAF\xC3\x89" is valid UTF-8, which libzip flags or refuses to store as
  // code page bytes; 0x87 is the code page 850 c-cedilla, not UTF-8 at all.
  const std::vector<std::string> names = {"CAF\xC3\x89.ARQ", "PLAIN.ARQ", "\x87ODIGO.ARQ"};
  for (const auto& name : names) Write(name, "data");

  const ArchiveResult result = WriteSafetyArchive(data_, kArchive);

  EXPECT_EQ(result.members, names);
  const std::vector<RawEntry> entries = ParseArchive(ArchiveBytes());
  EXPECT_EQ(NamesOf(entries), names);
  for (const RawEntry& e : entries) {
    EXPECT_EQ(e.localFlags & 0x800, 0) << e.name;
    EXPECT_EQ(e.centralFlags & 0x800, 0) << e.name;
  }
  const CommandResult test = RunCommand("unzip -t -qq '" + (data_ / kArchive).string() + "' 2>&1");
  EXPECT_EQ(test.status, 0) << test.output;
}

TEST_F(SafetyArchiveTest, ReplacesThePreviousArchiveAndLeavesNoTemporaryFile) {
  WriteBytes(data_ / kArchive, "an archive of yesterday");
  Write("FMPARAM.ARQ", "today");

  WriteSafetyArchive(data_, kArchive);
  EXPECT_EQ(NamesOf(ParseArchive(ArchiveBytes())), std::vector<std::string>{"FMPARAM.ARQ"});

  Write("ESTOQUE.ARQ", "stock");
  WriteSafetyArchive(data_, kArchive);
  EXPECT_EQ(NamesOf(ParseArchive(ArchiveBytes())),
            (std::vector<std::string>{"ESTOQUE.ARQ", "FMPARAM.ARQ"}));
  EXPECT_EQ(DirectoryListing(data_),
            (std::vector<std::string>{"ESTOQUE.ARQ", "FMENCMOV.BKP", "FMPARAM.ARQ"}));
}

TEST_F(SafetyArchiveTest, DiskFullKeepsThePreviousArchiveAndRemovesTheTemporaryFile) {
  Write("FMPARAM.ARQ", "small");
  WriteSafetyArchive(data_, kArchive);
  const std::string previous = ArchiveBytes();
  Write("HISTORY.ARQ", RandomBytes(4 << 20, 11));

  // A file size limit is a full disk that even root cannot write past.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 1 << 20;
  const auto savedHandler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::optional<int> number;
  try {
    WriteSafetyArchive(data_, kArchive);
  } catch (const DosError& e) {
    number = e.number;
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, savedHandler);

  EXPECT_EQ(number, dos::kDiskFull);
  EXPECT_TRUE(ArchiveBytes() == previous) << "the previous archive was changed";
  EXPECT_EQ(DirectoryListing(data_),
            (std::vector<std::string>{"FMENCMOV.BKP", "FMPARAM.ARQ", "HISTORY.ARQ"}));
}

TEST_F(SafetyArchiveTest, FailureToPutTheArchiveInPlaceRemovesTheTemporaryFile) {
  // A directory in the archive's place makes the final rename fail, after the
  // temporary archive was written and checked.
  fs::create_directory(data_ / kArchive);
  WriteBytes(data_ / kArchive / "KEEP", "kept");
  Write("FMPARAM.ARQ", "today");
  try {
    WriteSafetyArchive(data_, kArchive);
    ADD_FAILURE() << "no error";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number, dos::kPathFileAccess) << e.what();
  }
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
  EXPECT_FALSE(fs::exists(gone));
}

TEST_F(SafetyArchiveTest, WithoutMatchingFilesWritesAValidEmptyArchive) {
  WriteBytes(data_ / kArchive, "an archive of yesterday");
  Write("NOTES.TXT", "not a data file");
  fs::create_directory(data_ / "OLD.ARQ");

  const ArchiveResult result = WriteSafetyArchive(data_, kArchive);

  EXPECT_TRUE(result.members.empty());
  EXPECT_EQ(ArchiveBytes(), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  int error = 0;
  zip_t* archive = zip_open((data_ / kArchive).c_str(), ZIP_CHECKCONS | ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr) << "libzip error " << error;
  EXPECT_EQ(zip_get_num_entries(archive, 0), 0);
  zip_discard(archive);
  // unzip -t and zipinfo warn about an empty archive and exit with 1; a file
  // that is no archive at all gives 9.
  const CommandResult info = RunCommand("zipinfo '" + (data_ / kArchive).string() + "' 2>&1");
  EXPECT_EQ(info.status, 1) << info.output;
  EXPECT_NE(info.output.find("number of entries: 0"), std::string::npos) << info.output;
}

TEST_F(SafetyArchiveTest, CheckRejectsAnArchiveThatDoesNotReadBackWhole) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "LINHA " + std::to_string(i) + "\n";
  Write("TEXT.ARQ", text);
  WriteSafetyArchive(data_, kArchive);
  const fs::path archive = data_ / kArchive;
  const std::vector<ExpectedMember> good = {{"TEXT.ARQ", text.size()}};
  EXPECT_NO_THROW(VerifyArchive(archive, good));

  // One byte of the compressed data flipped: CRC or inflate must fail.
  std::string bytes = ReadBytes(archive);
  const RawEntry entry = ParseArchive(bytes).at(0);
  const std::size_t dataStart = entry.localOffset + 30 + U16(bytes, entry.localOffset + 26) +
                                U16(bytes, entry.localOffset + 28);
  const fs::path corrupt = root_ / "CORRUPT.BKP";
  bytes[dataStart + 40] = static_cast<char>(bytes[dataStart + 40] ^ 0x10);
  WriteBytes(corrupt, bytes);

  struct Case {
    const char* what;
    fs::path archive;
    std::vector<ExpectedMember> expected;
  } cases[] = {
      {"corrupt data", corrupt, good},
      {"wrong size", archive, {{"TEXT.ARQ", text.size() + 1}}},
      {"wrong name", archive, {{"TEXTO.ARQ", text.size()}}},
      {"member missing", archive, {{"TEXT.ARQ", text.size()}, {"MORE.ARQ", 1}}},
      {"not an archive", data_ / "TEXT.ARQ", good},
  };
  for (const Case& c : cases) {
    try {
      VerifyArchive(c.archive, c.expected);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const DosError& e) {
      EXPECT_EQ(e.number, dos::kPathFileAccess) << c.what << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace fm::posix
