#include "files/movement_hold.h"

#include <algorithm>

#include "errors/error_trap.h"
#include "files/slots.h"
#include "format/crc32.h"
#include "platform/dos_pattern.h"
#include "run.h"

namespace fm {

void MovementRead::Add(std::span<const std::uint8_t> record) {
  readDigest = Crc32(readDigest, record);
  readLength += static_cast<std::int64_t>(record.size());
}

namespace {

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
  MovementHold& hold = run.movementHold;
  HeldMovementFile held{run.slotNames[slot], run.slots[slot]->RecordLength(), read, nullptr};
  if (OpensHeld(hold) < hold.opensAllowed) {
    held.file = std::move(run.slots[slot]);
    Guard(run, [&] { held.file->LockWholeShared(); });
  } else {
    // Still compared at the roll-forward with what it holds then; only a PC
    // that locks to write is not kept waiting on it.
    if (OpensHeld(hold) == hold.files.size())
      run.platform.journal.Record("more movement files than " + std::to_string(hold.opensAllowed) +
                                  " opens: " + held.name +
                                  " and those after it are not held open until the roll-forward");
    CloseSlot(run, slot);
  }
  hold.files.push_back(std::move(held));
}

void NoteMovementFileNotFound(Run& run, const std::string& name) {
  run.movementHold.notFound.push_back(name);
}

void ForgetMovementFile(Run& run, const std::string& name) {
  std::vector<HeldMovementFile>& files = run.movementHold.files;
  for (HeldMovementFile& held : files)
    if (MatchesDosPattern(held.name, name)) CloseHeld(run, held);
  std::erase_if(files,
                [&](const HeldMovementFile& held) { return MatchesDosPattern(held.name, name); });
}

void LetGoOfMovementFiles(Run& run) {
  for (HeldMovementFile& held : run.movementHold.files) CloseHeld(run, held);
}

}  // namespace fm
