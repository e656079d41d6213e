/*
 * Answers separate questions about the directories a closing works on, each with a Finding instead
 * of an exception for the failures it foresees. The checks share no state and can run in any
 * order. They find files through NamesMatching, so letter case does not matter and an unlistable
 * directory is told apart from one without a match. Each check stops at its first decisive
 * problem, so one Finding may hide a later one. The maintenance check also reads the movement
 * date, to tell a finished closing's leftovers from an interrupted one's.
 */
#include "support/data_directory_checks.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "files/archive_names.h"
#include "files/maintenance_mark.h"
#include "files/param_file.h"
#include "files/param_record.h"
#include "platform/cp850.h"
#include "platform/dos_pattern.h"
#include "platform/name_list.h"

namespace fm::check {

namespace fs = std::filesystem;

namespace {

// Names in `dir` matching a DOS pattern, without regard to letter case, in
// name order; nullopt when the directory cannot be listed.
std::optional<std::vector<std::string>> NamesMatching(const fs::path& dir,
                                                      const std::string& pattern) {
  // The error code keeps a missing or unreadable directory from throwing here. Listing order is
  // unspecified, so the names are sorted: callers that take the first name then agree on the same
  // file when several differ only in letter case.
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : it) {
    std::string name = entry.path().filename().string();
    if (MatchesDosPattern(name, pattern)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The movement date FMPARAM.ARQ (any letter case) holds; "" when it
// cannot be read.
std::string MovementDateIn(const fs::path& dataDir) {
  const auto names = NamesMatching(dataDir, "FMPARAM.ARQ");
  if (!names || names->empty()) return "";
  std::ifstream in(dataDir / names->front(), std::ios::binary);
  std::vector<std::uint8_t> bytes(ParamRecord::kLength);
  in.read(reinterpret_cast<char*>(bytes.data()), ParamRecord::kLength);
  // A short file gives "" like a missing one; CheckParameterFile is where the reason is reported.
  if (in.gcount() < ParamRecord::kLength) return "";
  return ParamRecord::Decode(bytes).MovementDate;
}

// Bytes of a file as the technician can read them: CP850 shown in UTF-8,
// control codes as "?".
std::string Shown(const std::string& cp850) {
  std::string printable = cp850;
  // Control codes are replaced while each character is still one byte, before the conversion can
  // make several bytes of it.
  for (char& c : printable)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return Utf8FromCp850(printable);
}

// Below 1 MB the size is rounded up to whole KB, so 1 byte shows as "1 KB" and only an empty total
// as "0 KB". MB serve up to 10 GB, and GB from there on, both with one decimal.
std::string Size(std::uint64_t bytes) {
  char text[32];
  if (bytes < 1024 * 1024)
    std::snprintf(text, sizeof text, "%llu KB",
                  static_cast<unsigned long long>((bytes + 1023) / 1024));
  else if (bytes < 10ull * 1024 * 1024 * 1024)
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  else
    std::snprintf(text, sizeof text, "%.1f GB",
                  static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
  return text;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// dd/mm/yy, two digits each, a day 01..31 and a month 01..12: the closing
// compares months as text and computes the next date from these digits.
bool IsMovementDate(const std::string& date) {
  // The length is tested first, which makes the fixed positions read below valid. The day is not
  // held against its month: "31/02/24" passes.
  if (date.size() != 8 || date[2] != '/' || date[5] != '/') return false;
  for (int i : {0, 1, 3, 4, 6, 7})
    if (!IsDigit(date[i])) return false;
  const int day = (date[0] - '0') * 10 + (date[1] - '0');
  const int month = (date[3] - '0') * 10 + (date[4] - '0');
  return day >= 1 && day <= 31 && month >= 1 && month <= 12;
}

}  // namespace

std::optional<int> ParseNameOffset(const std::string& text) {
  try {
    std::size_t used = 0;
    const int value = std::stoi(text, &used);
    // stoi stops quietly at the first character it cannot use, so "12x" would pass as 12 without
    // the test of the used length. Text with no number, or one too large for int, throws and ends
    // as nullopt.
    if (used == text.size() && value >= -32768 && value <= 32767) return value;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

Finding CheckParameterFile(const fs::path& dataDir, const std::string& nameOffset) {
  // The default offset holds only while nameOffset is empty; a given text that does not parse is
  // an error and does not fall back to the default.
  std::optional<int> offset = kShopNameOffset;
  if (!nameOffset.empty()) offset = ParseNameOffset(nameOffset);
  if (!offset)
    return Wrong("FM_NAME_OFFSET=" + nameOffset + " is not a whole number from -32768 to 32767");

  const auto names = NamesMatching(dataDir, "FMPARAM.ARQ");
  if (!names) return Wrong("the data directory " + dataDir.string() + " cannot be read");
  if (names->empty()) return Wrong("FMPARAM.ARQ not found in " + dataDir.string());
  const fs::path path = dataDir / names->front();

  std::ifstream in(path, std::ios::binary);
  if (!in) return Wrong(names->front() + " cannot be read: " + std::strerror(errno));
  std::vector<std::uint8_t> bytes(ParamRecord::kLength);
  in.read(reinterpret_cast<char*>(bytes.data()), ParamRecord::kLength);
  const auto got = in.gcount();
  // Checked before decoding, so Decode gets a buffer filled from the file and not one partly left
  // at zero. Bytes after the first record are not looked at.
  if (got < ParamRecord::kLength)
    return Wrong(names->front() + " holds " + std::to_string(got) +
                 " bytes, less than one 500-byte record");

  const ParamRecord record = ParamRecord::Decode(bytes);
  const std::string offsetText =
      "FM_NAME_OFFSET " + std::to_string(*offset) + (nameOffset.empty() ? " (the default)" : "");
  const std::optional<std::string> name = DecodeShopName(record.StoredShopName, *offset);
  if (!name) return Wrong("the shop name does not decode with " + offsetText);
  // A wrong offset usually still decodes, but turns the blanks that pad the
  // name into control codes.
  if (std::any_of(name->begin(), name->end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return Wrong("the shop name decodes to control codes with " + offsetText + " (\"" +
                 Shown(*name) + "\"): the offset is probably wrong");
  if (!IsMovementDate(record.MovementDate))
    return Wrong("the movement date \"" + Shown(record.MovementDate) + "\" is not dd/mm/yy");

  std::string shownName = Shown(*name);
  // For a name of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
  // text is erased.
  shownName.erase(shownName.find_last_not_of(' ') + 1);
  return Ok(shownName + ", movement date " + record.MovementDate);
}

// Sorts the .ANT files into those a closing makes and strays, then decides by the mark. With a
// mark whose new date was stored, only strays are wrong; without any mark, or with the date not
// stored, all the files are reported as blocking. Each wrong result carries the next action for
// the user in its text.
Finding CheckInterruptedMaintenance(const fs::path& dataDir) {
  const auto names = NamesMatching(dataDir, "*.ANT");
  if (!names) return Wrong("the data directory " + dataDir.string() + " cannot be read");
  if (names->empty()) return Ok("no .ANT file");
  std::optional<std::string> markName;
  std::optional<MaintenanceMark> mark;
  std::vector<std::string> closings;  // the mark and the previous versions a closing makes
  std::vector<std::string> strays;
  for (const std::string& name : *names) {
    // The mark's name is kept apart from its decoded content: the name alone decides whether a
    // mark exists, while the dates and notes are used only when mark holds a value.
    if (IsMaintenanceMark(name)) {
      markName = name;
      std::ifstream in(dataDir / name, std::ios::binary);
      // The extra parentheses around the first iterator keep this from being parsed as a function
      // declaration.
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
      mark = MaintenanceMark::Decode(bytes);
    }
    (IsClosingsPreviousVersion(name) ? closings : strays).push_back(name);
  }
  // A closing that had stored its new date was only removing its previous
  // versions: the next closing finishes that, and only the others block it.
  if (mark && mark->MovedTheDateOn(MovementDateIn(dataDir))) {
    const std::string finished = Listed(closings) + " left by the closing of " + mark->closedDate +
                                 ", which had stored its new date " + mark->nextDate +
                                 ": the next closing removes them";
    if (strays.empty()) return Ok(finished);
    return Wrong(Listed(strays) +
                 " block the closing: no closing makes them, move them away by hand (" + finished +
                 ")");
  }
  if (!markName)
    return Wrong(Listed(*names) + " left by an interrupted maintenance block the " +
                 "closing, and no " + kMaintenanceMarkName + " says which closing left them: run " +
                 "fmencmov --restore here (it shows what each holds against the file now and " +
                 "how to take files back from a kept archive)");
  std::string text = Listed(*names) +
                     " left by an interrupted maintenance block the closing: run "
                     "fmencmov --restore here (it says what it finds and changes nothing unless "
                     "all is in order)";
  // What that closing's roll-forward found of the movement files, as its
  // mark says: records moved on to the new day, or another PC's damage.
  if (mark)
    for (const MovementFileNote& note : mark->notes) text += "; " + note.Text();
  return Wrong(text);
}

Finding CheckFrontEndFolder(const std::string& driveRoot) {
  const auto names = NamesMatching(driveRoot, "FRENTE");
  if (!names) return Wrong("FM_DRIVE_ROOT=" + driveRoot + " is not a readable directory");
  for (const std::string& name : *names) {
    // A plain file called FRENTE does not count, nor does an entry whose type cannot be read; the
    // search goes on to the next spelling.
    std::error_code ec;
    const fs::path path = fs::path(driveRoot) / name;
    if (fs::is_directory(path, ec)) return Ok(path.string());
  }
  return Wrong("no FRENTE folder under FM_DRIVE_ROOT=" + driveRoot);
}

Finding CheckDiskSpace(const fs::path& dataDir, std::optional<std::uint64_t> availableBytes) {
  std::uint64_t total = 0;
  for (const char* pattern : {"*.ARQ", "*.AMV"}) {
    const auto names = NamesMatching(dataDir, pattern);
    if (!names) return Wrong("the data directory " + dataDir.string() + " cannot be read");
    for (const std::string& name : *names) {
      std::error_code ec;
      const std::uintmax_t size = fs::file_size(dataDir / name, ec);
      // On failure file_size returns the largest value, which would wrap the total, so a file
      // whose size cannot be read is left out of the sum. The two patterns have different
      // extensions, so no name is added twice.
      if (!ec) total += size;
    }
  }
  if (!availableBytes) return Wrong("the free space of " + dataDir.string() + " cannot be read");
  const std::string shown = Size(*availableBytes) + " free, needs twice the " + Size(total) +
                            " of the *.ARQ and *.AMV files";
  // The exact byte counts are compared, not the rounded sizes shown: 100 MB of data passes with
  // exactly 200 MB free and fails with one byte less.
  if (*availableBytes < 2 * total) return Wrong(shown);
  return Ok(shown);
}

}  // namespace fm::check
