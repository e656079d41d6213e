#include "files/maintenance_mark.h"

#include <cstdio>

#include "files/customer_files.h"
#include "files/product_files.h"
#include "files/receivable_files.h"

namespace fm {

namespace {

constexpr const char* kClosingOf = "closing of ";
constexpr const char* kNextDate = ", next movement date ";
constexpr const char* kArchive = ", safety archive ";

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// CRC-32 (the ZIP polynomial), bit by bit: a digest of a few hundred bytes.
std::uint32_t Crc32(std::uint32_t crc, const std::string& bytes) {
  crc = ~crc;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace

std::string MaintenanceMark::Encode() const {
  char digest[9];
  std::snprintf(digest, sizeof digest, "%08X", archiveDigest);
  return kClosingOf + closedDate + kNextDate + nextDate + kArchive + digest + "\r\n";
}

std::optional<MaintenanceMark> MaintenanceMark::Decode(std::span<const std::uint8_t> bytes) {
  const std::string text(bytes.begin(), bytes.end());
  const std::string closing = kClosingOf, next = kNextDate, archive = kArchive;
  // closing of dd/mm/yy, next movement date dd/mm/yy, safety archive XXXXXXXX
  const std::size_t nextAt = closing.size() + 8, archiveAt = nextAt + next.size() + 8;
  const std::size_t digestAt = archiveAt + archive.size();
  if (text.size() < digestAt + 8 || text.compare(0, closing.size(), closing) != 0 ||
      text.compare(nextAt, next.size(), next) != 0 ||
      text.compare(archiveAt, archive.size(), archive) != 0)
    return std::nullopt;
  MaintenanceMark mark;
  mark.closedDate = text.substr(closing.size(), 8);
  mark.nextDate = text.substr(nextAt + next.size(), 8);
  std::uint32_t digest = 0;
  for (std::size_t i = digestAt; i < digestAt + 8; ++i) {
    const char c = text[i];
    const int value = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (value < 0) return std::nullopt;
    digest = digest << 4 | static_cast<std::uint32_t>(value);
  }
  mark.archiveDigest = digest;
  return mark;
}

std::uint32_t ArchiveDigest(const std::vector<ArchiveMember>& members) {
  std::uint32_t digest = 0;
  for (const ArchiveMember& m : members) {
    char numbers[40];
    std::snprintf(numbers, sizeof numbers, " %llu %08X\n", static_cast<unsigned long long>(m.size),
                  m.crc);
    digest = Crc32(digest, m.name + numbers);
  }
  return digest;
}

bool IsMaintenanceMark(const std::string& name) {
  return Upper(name) == kMaintenanceMarkName;
}

bool IsClosingsPreviousVersion(const std::string& name) {
  const std::string upper = Upper(name);
  for (const char* known :
       {kMaintenanceMarkName, kCustomerListPreviousFileName, kCustomerIndexPreviousFileName,
        kProductIndexPreviousFileName, kDistIndexPreviousFileName, kProductListPreviousFileName})
    if (upper == known) return true;
  if (upper == std::string(kWalkInEntriesBase) + ".ANT") return true;
  // An agreement's: "FM", its five-digit code, ".ANT".
  if (upper.size() != 11 || upper.compare(0, 2, "FM") != 0 || upper.compare(7, 4, ".ANT") != 0)
    return false;
  for (std::size_t i = 2; i < 7; ++i)
    if (upper[i] < '0' || upper[i] > '9') return false;
  return true;
}

}  // namespace fm
