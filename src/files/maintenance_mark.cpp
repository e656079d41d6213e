/*
 * Writes the maintenance mark as plain text and reads it back: a first line of fixed layout with
 * both dates and the archive's digest, then one line for each note on a movement file. Encode and
 * Decode share the labels of the first line, while Text and ParseNote hold the wording of a note
 * separately and must be changed together. ArchiveDigest boils the archive's member list down to
 * one number of the kind the first line carries. The two name tests at the end recognise the mark
 * and the earlier versions that a closing leaves.
 */
#include "files/maintenance_mark.h"

#include <cstdio>

#include "files/customer_files.h"
#include "files/product_files.h"
#include "files/receivable_files.h"
#include "format/crc32.h"

namespace fm {

namespace {

// Decode compares these labels character by character and derives its offsets from their lengths,
// so a changed label makes marks already on disk unreadable.
constexpr const char* kClosingOf = "closing of ";
constexpr const char* kNextDate = ", next movement date ";
constexpr const char* kArchive = ", safety archive ";

// Raises only a to z and leaves other bytes alone, so the result does not depend on the locale.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Carries on from `crc`, so successive calls give one checksum over all the texts in order.
std::uint32_t TextCrc(std::uint32_t crc, const std::string& text) {
  return Crc32(crc, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Eight hexadecimal digits, upper case, as the notes and the first line
// write them.
bool HexDigest(const std::string& text, std::size_t at, std::uint32_t& digest) {
  // Also refuses short digests from ParseNote, whose scan accepts one to eight digits: "1A2B"
  // matches there and fails here.
  if (text.size() < at + 8) return false;
  digest = 0;
  for (std::size_t i = at; i < at + 8; ++i) {
    const char c = text[i];
    const int value = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (value < 0) return false;
    digest = digest << 4 | static_cast<std::uint32_t>(value);
  }
  return true;
}

// One note as Text() writes it; nullopt for any other line.
std::optional<MovementFileNote> ParseNote(const std::string& line) {
  MovementFileNote note;
  // The first ": " ends the name. A later one can belong to the wording, as in "bytes left:
  // shrunk".
  const std::size_t colon = line.find(": ");
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  note.name = line.substr(0, colon);
  char read[9] = {}, later[9] = {};
  long long readLength = 0, laterLength = 0;
  // Tells whether the whole pattern matched. sscanf's count stops at the last conversion, so
  // "left: shrunk by another PC" could be absent and the count still be 3; %n is reached only
  // after that text.
  int end = -1;
  const char* rest = line.c_str() + colon + 2;
  if (std::sscanf(rest,
                  "%lld bytes read (CRC %8[0-9A-F]), the %lld after them moved on (CRC "
                  "%8[0-9A-F])%n",
                  &readLength, read, &laterLength, later, &end) == 4 &&
      end >= 0) {
    note.kind = MovementFileNote::Kind::MovedOn;
  } else if (std::sscanf(rest,
                         "%lld bytes read (CRC %8[0-9A-F]), %lld bytes left: shrunk by "
                         "another PC%n",
                         &readLength, read, &laterLength, &end) == 3 &&
             end >= 0) {
    note.kind = MovementFileNote::Kind::Shrunk;
  } else if (std::sscanf(rest,
                         "%lld bytes read (CRC %8[0-9A-F]), changed by another PC (CRC "
                         "%8[0-9A-F] now)%n",
                         &readLength, read, later, &end) == 3 &&
             end >= 0) {
    note.kind = MovementFileNote::Kind::Changed;
  } else {
    return std::nullopt;
  }
  // Anything after the matched wording makes it some other line.
  if (rest[end] != '\0') return std::nullopt;
  note.readLength = readLength;
  note.laterLength = laterLength;
  if (!HexDigest(read, 0, note.readDigest)) return std::nullopt;
  // A shrunk file's note has no second digest, so `later` is still empty and must not be parsed.
  if (note.kind != MovementFileNote::Kind::Shrunk && !HexDigest(later, 0, note.laterDigest))
    return std::nullopt;
  return note;
}

}  // namespace

std::string MovementFileNote::Text() const {
  // Even with two numbers of 20 characters the longest wording takes 107, within the buffer. The
  // name is added outside it and may have any length.
  char text[160];
  const long long read = readLength, later = laterLength;
  switch (kind) {
    case Kind::MovedOn:
      std::snprintf(text, sizeof text,
                    "%lld bytes read (CRC %08X), the %lld after them moved on (CRC %08X)", read,
                    readDigest, later, laterDigest);
      break;
    case Kind::Shrunk:
      std::snprintf(text, sizeof text,
                    "%lld bytes read (CRC %08X), %lld bytes left: shrunk by another PC", read,
                    readDigest, later);
      break;
    case Kind::Changed:
      std::snprintf(text, sizeof text,
                    "%lld bytes read (CRC %08X), changed by another PC (CRC %08X now)", read,
                    readDigest, laterDigest);
      break;
  }
  return name + ": " + text;
}

std::string MaintenanceMark::Encode() const {
  char digest[9];
  std::snprintf(digest, sizeof digest, "%08X", archiveDigest);
  // Both dates must be exactly 8 characters, as Decode looks for the following labels at fixed
  // places.
  std::string text = kClosingOf + closedDate + kNextDate + nextDate + kArchive + digest + "\r\n";
  for (const MovementFileNote& note : notes) text += note.Text() + "\r\n";
  return text;
}

std::optional<MaintenanceMark> MaintenanceMark::Decode(std::span<const std::uint8_t> bytes) {
  const std::string text(bytes.begin(), bytes.end());
  const std::string closing = kClosingOf, next = kNextDate, archive = kArchive;
  // closing of dd/mm/yy, next movement date dd/mm/yy, safety archive XXXXXXXX
  const std::size_t nextAt = closing.size() + 8, archiveAt = nextAt + next.size() + 8;
  // The labels have 11, 21 and 17 characters, so nextAt is 11 + 8 = 19, archiveAt 19 + 21 + 8 = 48
  // and digestAt 48 + 17 = 65. The shortest valid mark is 73 bytes. The length is tested before
  // the compares, which would throw on a start beyond the text.
  const std::size_t digestAt = archiveAt + archive.size();
  if (text.size() < digestAt + 8 || text.compare(0, closing.size(), closing) != 0 ||
      text.compare(nextAt, next.size(), next) != 0 ||
      text.compare(archiveAt, archive.size(), archive) != 0)
    return std::nullopt;
  MaintenanceMark mark;
  mark.closedDate = text.substr(closing.size(), 8);
  mark.nextDate = text.substr(nextAt + next.size(), 8);
  if (!HexDigest(text, digestAt, mark.archiveDigest)) return std::nullopt;
  // Text between the digest and the line's end is ignored. Without a newline the mark is still
  // valid and has no notes.
  std::size_t at = text.find('\n', digestAt);
  while (at != std::string::npos && at + 1 < text.size()) {
    const std::size_t end = text.find('\n', at + 1);
    std::string line =
        text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line that is no note is passed over; it does not spoil the mark.
    if (std::optional<MovementFileNote> note = ParseNote(line)) mark.notes.push_back(*note);
    at = end;
  }
  return mark;
}

std::uint32_t ArchiveDigest(const std::vector<ArchiveMember>& members) {
  std::uint32_t digest = 0;
  for (const ArchiveMember& m : members) {
    char numbers[40];
    // A member "A.ARQ" of 12 bytes adds "A.ARQ 12 0000ABCD" and a newline. As the digests are
    // chained, the same members in another order give a different result.
    std::snprintf(numbers, sizeof numbers, " %llu %08X\n", static_cast<unsigned long long>(m.size),
                  m.crc);
    digest = TextCrc(digest, m.name + numbers);
  }
  return digest;
}

bool IsMaintenanceMark(const std::string& name) {
  // Only the given name is raised, so the constant itself must stay in upper case.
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
  // Eleven characters are 2 + 5 + 4, as in "FM00128.ANT". "FMCLIRL.ANT" has the same shape and
  // would fail on its letters, which is why such names are matched from the list first.
  for (std::size_t i = 2; i < 7; ++i)
    if (upper[i] < '0' || upper[i] > '9') return false;
  return true;
}

}  // namespace fm
