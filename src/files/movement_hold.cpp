/*
 * Keeps the list of movement files a closing has read, with the digest of what was read and, while
 * there is room, the open that holds each one locked. A file enters from its slot or already taken
 * in by a caller, and its name goes into the set of names read. Letting go closes the opens but
 * keeps the entries for later comparison; forgetting drops an entry altogether, so that the file
 * can be read anew.
 */
#include "files/movement_hold.h"

#include <algorithm>
#include <utility>

#include "errors/error_trap.h"
#include "errors/guard_each.h"
#include "files/slots.h"
#include "format/crc32.h"
#include "platform/journal_events.h"
#include "run.h"

namespace fm {

// The CRC continues from the value so far, so records must be added in the order they were read.
// Two records of 20 bytes leave a readLength of 40 and one digest over all 40 bytes.
void MovementRead::Add(std::span<const std::uint8_t> record) {
  readDigest = Crc32(readDigest, record);
  readLength += static_cast<std::int64_t>(record.size());
}

std::string MovementHold::Key(std::string name) {
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

namespace {

// Counts opens and not entries: a file closed for want of room stays in the list with a null open.
std::size_t OpensHeld(const MovementHold& hold) {
  return static_cast<std::size_t>(
      std::count_if(hold.files.begin(), hold.files.end(),
                    [](const HeldMovementFile& f) { return f.file != nullptr; }));
}

void CloseHeld(Run& run, HeldMovementFile& held) {
  if (!held.file) return;
  Guard(run, [&] { held.file->Close(); });
  held.file.reset();
}

}  // namespace

void HoldMovementFile(Run& run, int slot, const MovementRead& read) {
  // The name and record length are copied out of the slot first, because both branches below empty
  // it.
  HeldMovementFile held{run.slotNames[slot], run.slots[slot]->RecordLength(), read, nullptr};
  if (RoomToHoldMovementFile(run, held.name, 0)) {
    held.file = TakeSlot(run, slot);
    Guard(run, [&] { held.file->LockWholeShared(); });
  } else {
    CloseSlot(run, slot);
  }
  AddToMovementHold(run, std::move(held));
}

bool RoomToHoldMovementFile(Run& run, const std::string& name, std::size_t pending) {
  MovementHold& hold = run.movementHold;
  // With 256 opens allowed, 255 held and none pending leave room for one more; 255 held and one
  // pending do not.
  if (OpensHeld(hold) + pending < hold.opensAllowed) return true;
  // Still compared at the roll-forward with what it holds then; only a PC
  // that locks to write is not kept waiting on it.
  if (!std::exchange(hold.noRoomNoted_, true))
    event::MovementFilesNotHeld(run.platform.journal, hold.opensAllowed, name);
  return false;
}

void AddToMovementHold(Run& run, HeldMovementFile held) {
  MovementHold& hold = run.movementHold;
  // The key is taken before the move on the next line empties the name.
  hold.read_.insert(MovementHold::Key(held.name));
  hold.files.push_back(std::move(held));
}

void NoteMovementFileNotFound(Run& run, const std::string& name) {
  run.movementHold.notFound_.insert(MovementHold::Key(name));
}

void ForgetMovementFile(Run& run, const std::string& name) {
  MovementHold& hold = run.movementHold;
  const std::string key = MovementHold::Key(name);
  // A name that was never read leaves the hold as it was. The set of names not found is not
  // touched in either case.
  if (hold.read_.erase(key) == 0) return;
  const auto same = [&](const HeldMovementFile& held) {
    return MovementHold::Key(held.name) == key;
  };
  // Closed under the trap first, so that erasing the entries finds no open left to close.
  for (HeldMovementFile& held : hold.files)
    if (same(held)) CloseHeld(run, held);
  std::erase_if(hold.files, same);
}

void LetGoOfMovementFiles(Run& run) {
  std::vector<HeldMovementFile>& files = run.movementHold.files;
  GuardEach(run, files.size(), [&](std::size_t i) {
    if (files[i].file) files[i].file->Close();
  });
  for (HeldMovementFile& held : files) held.file.reset();
}

}  // namespace fm
