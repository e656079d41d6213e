// What the tests of the safety archive share: a data directory of their own
// in a time zone three hours behind UTC (so that a timestamp taken in UTC
// instead of local time shows), files with chosen times, and the archive's
// headers read byte by byte, so that a test does not take the writer's word
// for what it wrote.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fixtures/command.h"

namespace fm::test {

inline constexpr char kArchive[] = "FMENCMOV.BKP";
inline constexpr char kTemporary[] = "FMENCMOV.$$$";

inline std::time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return ::timegm(&tm);
}

inline std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  for (auto& c : bytes) c = static_cast<char>(gen());
  return bytes;
}

// Records of a data file: text and numbers that repeat, as deflate meets them.
inline std::string RecordLikeBytes(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes;
  while (bytes.size() < size) {
    bytes += "PRODUTO " + std::to_string(gen() % 5000) + " ESTOQUE " + std::to_string(gen() % 300) +
             std::string(gen() % 12, ' ') + "\r\n";
  }
  bytes.resize(size);
  return bytes;
}

inline std::uint16_t U16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b.at(at)) |
                                    static_cast<unsigned char>(b.at(at + 1)) << 8);
}
inline std::uint32_t U32(const std::string& b, std::size_t at) {
  return U16(b, at) | static_cast<std::uint32_t>(U16(b, at + 2)) << 16;
}

// One member as both its headers describe it.
struct RawEntry {
  std::string name;
  std::uint16_t madeBy, centralFlags, localFlags, method;
  std::uint16_t centralTime, centralDate, localTime, localDate;
  std::uint32_t centralCrc, localCrc;
  std::uint32_t centralCompressed, localCompressed, centralSize, localSize;
  std::uint32_t externalAttributes;
  std::uint32_t localOffset;
  std::size_t dataStart;
};

// The archive carries no comment, so its end record is its last 22 bytes.
inline std::vector<RawEntry> ParseArchive(const std::string& b) {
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
    e.centralCrc = U32(b, at + 16);
    e.centralCompressed = U32(b, at + 20);
    e.centralSize = U32(b, at + 24);
    const std::uint16_t nameLength = U16(b, at + 28);
    const std::uint16_t extraLength = U16(b, at + 30);
    const std::uint16_t commentLength = U16(b, at + 32);
    e.externalAttributes = U32(b, at + 38);
    e.localOffset = U32(b, at + 42);
    e.name = b.substr(at + 46, nameLength);
    const std::size_t l = e.localOffset;
    EXPECT_EQ(U32(b, l), 0x04034b50u);
    e.localFlags = U16(b, l + 6);
    EXPECT_EQ(U16(b, l + 8), e.method) << e.name;
    e.localTime = U16(b, l + 10);
    e.localDate = U16(b, l + 12);
    e.localCrc = U32(b, l + 14);
    e.localCompressed = U32(b, l + 18);
    e.localSize = U32(b, l + 22);
    e.dataStart = l + 30 + U16(b, l + 26) + U16(b, l + 28);
    entries.push_back(e);
    at += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}

inline std::vector<std::string> NamesOf(const std::vector<RawEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

template <class Member>
std::vector<std::string> MemberNames(const std::vector<Member>& members) {
  std::vector<std::string> names;
  for (const auto& m : members) names.push_back(m.name);
  return names;
}

inline std::vector<std::string> DirectoryListing(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// What unzip -t says of an archive, and its exit status.
inline CommandResult UnzipTest(const std::filesystem::path& archive) {
  return RunCommand("unzip -t -qq " + Quoted(archive) + " 2>&1");
}

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) savedTz_ = tz;
    ::setenv("TZ", "FMT3", 1);
    ::tzset();
    std::string pattern = (std::filesystem::temp_directory_path() / "fmzipXXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    data_ = root_ / "DADOS";
    std::filesystem::create_directory(data_);
  }
  void TearDown() override {
    std::filesystem::remove_all(root_);
    if (savedTz_) {
      ::setenv("TZ", savedTz_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  void Write(const std::string& name, const std::string& bytes,
             std::time_t mtime = Utc(2023, 3, 14, 15, 9, 26)) const {
    WriteBytes(data_ / name, bytes);
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (data_ / name).c_str(), times, 0), 0) << name;
  }
  std::string ArchiveBytes() const { return ReadBytes(data_ / kArchive); }

  std::filesystem::path root_;
  std::filesystem::path data_;
  std::optional<std::string> savedTz_;
};

}  // namespace fm::test
