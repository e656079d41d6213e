/*
 * Decides how one movement file is restored by comparing its archived bytes, its present bytes and
 * the notes in the maintenance mark. A matching note that the file moved on is tried first;
 * failing that, a file that still begins with the archived bytes is kept. Nothing is written here:
 * the result only says what to do and what to tell the technician.
 */
#include "support/movement_restore.h"

#include <algorithm>

#include "format/crc32.h"
#include "support/restore_survey.h"

namespace fm::support {

namespace {

std::string ByteCount(std::int64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

}  // namespace

MovementFileRestore ChooseMovementFileRestore(const std::string& name,
                                              std::span<const std::uint8_t> archived,
                                              std::span<const std::uint8_t> now,
                                              const MaintenanceMark& mark) {
  using Action = MovementFileRestore::Action;
  const auto size = [](std::span<const std::uint8_t> s) {
    return static_cast<std::int64_t>(s.size());
  };
  for (const MovementFileNote& note : mark.notes) {
    if (note.kind != MovementFileNote::Kind::MovedOn || !SameName(note.name, name)) continue;
    // The length is tested first because first() must not be asked for more bytes than the span
    // has. On a mismatch the search ends and the comparison with the archive below decides.
    if (size(now) < note.laterLength ||
        Crc32(0, now.first(static_cast<std::size_t>(note.laterLength))) != note.laterDigest)
      break;
    // The day's records, as the closing read them when the archive holds
    // them so (it may hold more: records it read before the closing did);
    // the whole archived file otherwise.
    MovementFileRestore restore{Action::ArchivedThenNow, size(archived), ""};
    const bool holdsWhatWasRead =
        size(archived) >= note.readLength &&
        Crc32(0, archived.first(static_cast<std::size_t>(note.readLength))) == note.readDigest;
    // With 300 bytes archived and 200 read, a matching digest gives 200; otherwise all 300 come
    // first.
    if (holdsWhatWasRead) restore.archivedFirst = note.readLength;
    restore.said = name + ": the new day's " + ByteCount(size(now)) + " kept after the day's " +
                   ByteCount(restore.archivedFirst) + " from the archive";
    if (!holdsWhatWasRead)
      restore.said += "; the closing had read " + ByteCount(note.readLength) +
                      " that the archive does not hold so: see the printout";
    return restore;
  }
  // The size test must come first, since std::equal reads as many bytes from `now` as the archive
  // holds. An empty archived file matches anything, so the present file is kept.
  if (size(now) >= size(archived) && std::equal(archived.begin(), archived.end(), now.begin())) {
    MovementFileRestore restore{Action::Keep, 0, ""};
    if (size(now) > size(archived))
      restore.said = name + ": kept with the " + ByteCount(size(now) - size(archived)) +
                     " other PCs added after the archive";
    return restore;
  }
  // The defaults mean Archived, with nothing to tell.
  return {};
}

}  // namespace fm::support
